/*
 * Builds the processor for one effect slot and passes such effects between the message thread,
 * which allocates and frees, and the audio thread, which claims and plays. Atomic cells carry
 * offers and requests one way and the other, and a FIFO brings retired effects back. Each offer
 * carries a generation number, which publish() makes current and the block calls compare, so an
 * unclaimed offer can be withdrawn. For that to work, beginBlock must run before endBlock in every
 * block.
 */
#include "fx/SlotEffect.h"

namespace orvel::fx
{
SlotEffect::SlotEffect (int32_t typeCode, double sampleRate) : type (typeCode)
{
    // The variant starts as monostate. A code that is neither listed nor extended leaves it so,
    // and the type becomes emptyType to match.
    switch (typeCode)
    {
        case distortionType:  processor.emplace<Distortion>(); break;
        case chorusType:      processor.emplace<Chorus>(); break;
        case phaserType:      processor.emplace<Phaser>(); break;
        case delayType:       processor.emplace<Delay>(); break;
        case reverbType:      processor.emplace<Reverb>(); break;
        case dimensionType:   processor.emplace<Dimension>(); break;
        case flangerType:     processor.emplace<Flanger>(); break;
        case threeBandEqType: processor.emplace<ThreeBandEq>(); break;
        case compressorType:  processor.emplace<Compressor>(); break;
        case limiterType:     processor.emplace<Limiter>(); break;
        case reactorType:     processor.emplace<Reactor>(); break;
        case vidoziType:      processor.emplace<Vidozi>(); break;
        case ruzuzudiType:    processor.emplace<Ruzuzudi>(); break;
        default:
            if (isExtendedType (typeCode))
                processor.emplace<ExtendedFx>();
            else
                type = emptyType;
            break;
    }

    prepare (sampleRate);
}

void SlotEffect::prepare (double sampleRate)
{
    rate = sampleRate;
    const auto typeCode = type;
    // ExtendedFx serves several types, so it also needs the type code; monostate has nothing to
    // prepare and only the rate is recorded.
    std::visit (
        [sampleRate, typeCode] (auto& p) {
            using Processor = std::decay_t<decltype (p)>;
            if constexpr (std::is_same_v<Processor, ExtendedFx>)
                p.prepare (sampleRate, typeCode);
            else if constexpr (! std::is_same_v<Processor, std::monostate>)
                p.prepare (sampleRate);
        },
        processor);
}

//==============================================================================
FxEffectExchange::FxEffectExchange() = default;

FxEffectExchange::~FxEffectExchange()
{
    // The cells and the retired array hold raw pointers, so no member destructor would free the
    // effects.
    clear();
}

void FxEffectExchange::offer (int slot, std::unique_ptr<SlotEffect> effect)
{
    // A refused effect is freed here, as the unique_ptr still owns it.
    if (! isValidSlot (slot) || effect == nullptr)
        return;

    freeRetired();
    // One above the published count, so the offer becomes current at the next publish(): with 1
    // published, it gets 2.
    const auto generation = published.load() + 1;
    auto& cells = offers[(size_t) slot];
    for (auto& cell : cells)
    {
        if (cell.effect.load() == nullptr)
        {
            cell.generation.store (generation);
            cell.effect.store (effect.release());
            return;
        }
    }

    // Both taken: the older offer gives way.
    auto& oldest = cells[0].generation.load() <= cells[1].generation.load() ? cells[0] : cells[1];
    // The claiming side may have emptied this cell since the loop; the exchange then yields null
    // and nothing is freed. Equal generations replace cell 0.
    std::unique_ptr<SlotEffect> replaced (oldest.effect.exchange (nullptr));
    oldest.generation.store (generation);
    oldest.effect.store (effect.release());
}

void FxEffectExchange::freeRetired()
{
    // Entries that wrap past the end of the array come as a second block. The scope releases the
    // cells when it is destroyed, after the deletes, so a new pointer cannot overwrite one still
    // to be freed.
    const auto scope = retiredFifo.read (retiredFifo.getNumReady());
    for (int i = 0; i < scope.blockSize1; ++i)
        delete retired[(size_t) (scope.startIndex1 + i)];
    for (int i = 0; i < scope.blockSize2; ++i)
        delete retired[(size_t) (scope.startIndex2 + i)];
}

void FxEffectExchange::service()
{
    freeRetired();

    // Offers published before a block that has since ended were not wanted.
    const auto done = settled.load();
    // An offer of generation 2 survives a block that began when 1 was published, and goes once a
    // block that saw 2 has ended.
    for (auto& cells : offers)
        for (auto& cell : cells)
            if (cell.effect.load() != nullptr && cell.generation.load() <= done)
                std::unique_ptr<SlotEffect> withdrawn (cell.effect.exchange (nullptr));

    // The flag is cleared before the requests are read, so a request arriving during the loop
    // raises it again for the next service.
    if (! requestPending.exchange (false))
        return;

    const auto rate = sampleRate.load();
    for (int slot = 0; slot < slotCount; ++slot)
        if (const auto type = requests[(size_t) slot].exchange (0); type != emptyType)
            offer (slot, std::make_unique<SlotEffect> (type, rate));
    publish();
}

void FxEffectExchange::clear()
{
    freeRetired();
    for (auto& cells : offers)
        for (auto& cell : cells)
            std::unique_ptr<SlotEffect> withdrawn (cell.effect.exchange (nullptr));
    for (auto& request : requests)
        request.store (0);
    requestPending.store (false);
}

SlotEffect* FxEffectExchange::claim (int slot, int32_t type, double rate) noexcept
{
    if (! isValidSlot (slot))
        return nullptr;

    // The caller owns the effect it receives. An offer of another type or rate stays in its cell.
    for (auto& cell : offers[(size_t) slot])
    {
        auto* effect = cell.effect.load();
        if (effect != nullptr && effect->getType() == type && effect->getSampleRate() == rate
            && cell.effect.compare_exchange_strong (effect, nullptr))
            return effect;
    }
    return nullptr;
}

bool FxEffectExchange::retire (SlotEffect* effect) noexcept
{
    if (effect == nullptr)
        return true;

    // The queue holds far more than both racks give back between two services.
    if (retiredFifo.getFreeSpace() < 1)
        return false;

    // A single entry lies in just one of the two blocks. The scope commits it on return, after the
    // pointer is stored.
    const auto scope = retiredFifo.write (1);
    retired[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = effect;
    return true;
}

void FxEffectExchange::request (int slot, int32_t type) noexcept
{
    if (! isValidSlot (slot))
        return;

    // Repeating a request that still waits does not raise the flag again.
    if (requests[(size_t) slot].exchange (type) != type)
        requestPending.store (true);
}

bool FxEffectExchange::endBlock() noexcept
{
    settled.store (seenAtBlockStart);
    bool withdraw = false;
    // Each newly seen publish count asks for a withdrawal at most once, so leftover offers do not
    // wake the message thread after every block.
    if (seenAtBlockStart != lastSettledReport)
    {
        lastSettledReport = seenAtBlockStart;
        withdraw = offeredCount() > 0;
    }
    return withdraw || requestPending.load() || retiredFifo.getNumReady() > 0;
}

int FxEffectExchange::offeredCount() const noexcept
{
    int count = 0;
    for (const auto& cells : offers)
        for (const auto& cell : cells)
            count += cell.effect.load() != nullptr ? 1 : 0;
    return count;
}
} // namespace orvel::fx
