/*
 * Supplies update tests with signed release documents and a local HTTP server that plays back
 * prepared replies. A release object is turned into payload text, which is signed with a freshly
 * generated P-256 key and wrapped with its signature in an outer JSON document. The server runs
 * one background thread that accepts a client, reads its request head, looks up the reply by path
 * and sends it before taking the next client. Reply table and request log are shared between that
 * thread and the test under one mutex, so a reply has to be registered before its path is
 * requested.
 */
#include "UpdateTestSupport.h"

#include "services/UpdateCrypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace orvel::testing
{
namespace
{
EVP_PKEY* asKey (void* key) { return static_cast<EVP_PKEY*> (key); }

// Left-pads the number to 32 big-endian bytes, the width of a P-256 coordinate or signature half.
// The value 5 becomes 31 zero bytes followed by 05; without padding, two joined numbers could not
// be split at a fixed offset.
std::string bigNumberBytes (const BIGNUM* number)
{
    std::string bytes (32, '\0');
    BN_bn2binpad (number, reinterpret_cast<unsigned char*> (bytes.data()), 32);
    return bytes;
}

// A send may accept only part of the data, so the loop advances until nothing is left.
// MSG_NOSIGNAL turns a vanished client into a false result instead of a SIGPIPE that would end the
// test process.
bool sendAll (int socket, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto sent = ::send (socket, data, size, MSG_NOSIGNAL);
        if (sent < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += sent;
        size -= (size_t) sent;
    }
    return true;
}

const char* reasonFor (int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default:  return "Status";
    }
}
} // namespace

//==============================================================================
TestSigningKey::TestSigningKey() : key (EVP_PKEY_Q_keygen (nullptr, nullptr, "EC", "P-256"))
{
    if (key == nullptr)
        throw std::runtime_error ("no P-256 key");
}

TestSigningKey::~TestSigningKey()
{
    EVP_PKEY_free (asKey (key));
}

// Gives X then Y as 128 lowercase hex digits, with no leading point-format byte.
juce::String TestSigningKey::publicKeyHex() const
{
    BIGNUM* x = nullptr;
    BIGNUM* y = nullptr;
    // Because x and y start out null, OpenSSL allocates both numbers and the caller has to free
    // them.
    EVP_PKEY_get_bn_param (asKey (key), OSSL_PKEY_PARAM_EC_PUB_X, &x);
    EVP_PKEY_get_bn_param (asKey (key), OSSL_PKEY_PARAM_EC_PUB_Y, &y);
    const auto bytes = bigNumberBytes (x) + bigNumberBytes (y);
    BN_free (x);
    BN_free (y);
    return juce::String::toHexString (bytes.data(), (int) bytes.size(), 0).toLowerCase();
}

// Signs the SHA-256 digest of the UTF-8 text. OpenSSL emits a DER structure of varying length,
// which is unpacked here into a fixed 64 bytes, r then s, before Base64 encoding.
juce::String TestSigningKey::sign (const juce::String& text) const
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    size_t length = 0;
    EVP_DigestSignInit (context, nullptr, EVP_sha256(), nullptr, asKey (key));
    // With a null buffer this call only reports the maximum signature size. The second call writes
    // the signature and lowers length to the bytes really used, which is why parsing relies on
    // length and not der.size().
    EVP_DigestSign (context, nullptr, &length, reinterpret_cast<const unsigned char*> (text.toRawUTF8()), text.getNumBytesAsUTF8());
    std::vector<unsigned char> der (length);
    EVP_DigestSign (context, der.data(), &length, reinterpret_cast<const unsigned char*> (text.toRawUTF8()), text.getNumBytesAsUTF8());
    EVP_MD_CTX_free (context);

    const unsigned char* cursor = der.data();
    ECDSA_SIG* signature = d2i_ECDSA_SIG (nullptr, &cursor, (long) length);
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    // r and s still belong to signature, so their bytes must be copied out before it is freed.
    ECDSA_SIG_get0 (signature, &r, &s);
    const auto raw = bigNumberBytes (r) + bigNumberBytes (s);
    ECDSA_SIG_free (signature);

    return juce::Base64::toBase64 (raw.data(), raw.size());
}

//==============================================================================
juce::String sha256Hex (const juce::MemoryBlock& bytes)
{
    return services::distribution::toLowerHex (*services::distribution::sha256 (bytes.getData(), bytes.getSize()));
}

// The same size and seed reproduce the same bytes, so a test can rebuild an installer instead of
// storing it.
juce::MemoryBlock makeInstallerBytes (size_t size, int seed)
{
    juce::MemoryBlock bytes (size);
    juce::Random random (seed);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (char) random.nextInt (256);
    return bytes;
}

// Hash and size are both computed from the given installer, so they agree with it until a test
// changes a property on the returned object.
juce::DynamicObject::Ptr makeReleaseObject (const juce::String& version,
                                            const juce::String& channel,
                                            const juce::MemoryBlock& installer,
                                            const juce::String& notes)
{
    juce::DynamicObject::Ptr release (new juce::DynamicObject());
    release->setProperty ("schema", 1);
    release->setProperty ("product", "Orvel");
    release->setProperty ("platform", orvel::services::distribution::updatePlatformName);
    release->setProperty ("channel", channel);
    release->setProperty ("version", version);
    release->setProperty ("installerUrl", services::distribution::makeInstallerUrl (version, channel, false));
    release->setProperty ("sha256", sha256Hex (installer));
    release->setProperty ("size", (juce::int64) installer.getSize());
    release->setProperty ("notes", notes);
    return release;
}

juce::String toPayloadText (const juce::DynamicObject::Ptr& release)
{
    return juce::JSON::toString (juce::var (release.get()), true);
}

// The payload is stored as a JSON string, not as a nested object, so parsing the document gives
// back exactly the text that was signed, unaffected by reformatting.
juce::String makeDocument (const juce::String& payloadText, const juce::String& signature, const juce::String& keyId, const juce::var& schema)
{
    juce::DynamicObject::Ptr document (new juce::DynamicObject());
    document->setProperty ("schema", schema);
    document->setProperty ("keyId", keyId);
    document->setProperty ("payload", payloadText);
    document->setProperty ("signature", signature);
    return juce::JSON::toString (juce::var (document.get()), false);
}

juce::String signedDocument (const TestSigningKey& key, const juce::String& payloadText)
{
    return makeDocument (payloadText, key.sign (payloadText));
}

//==============================================================================
LoopbackHttpServer::LoopbackHttpServer()
{
    listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname then writes the chosen one back into
    // address.
    address.sin_port = 0;
    socklen_t length = sizeof (address);
    if (listener < 0 || ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (listener, 8) != 0 || ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        throw std::runtime_error ("no loopback socket");

    port = ntohs (address.sin_port);
    // Started last, once the socket is listening and port is set, since serve() uses the listener
    // straight away.
    thread = std::thread ([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The thread must have ended before the listener is closed, because it polls that descriptor
    // until it sees the flag.
    stopping.store (true);
    thread.join();
    ::close (listener);
}

juce::String LoopbackHttpServer::urlFor (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (port) + path;
}

void LoopbackHttpServer::setReply (const std::string& path, HttpReply reply)
{
    const std::lock_guard<std::mutex> scope (lock);
    replies[path] = std::move (reply);
}

std::vector<std::string> LoopbackHttpServer::getRequestedPaths() const
{
    const std::lock_guard<std::mutex> scope (lock);
    return requestedPaths;
}

std::string LoopbackHttpServer::getLastRequestHead() const
{
    const std::lock_guard<std::mutex> scope (lock);
    return lastRequestHead;
}

void LoopbackHttpServer::serve()
{
    while (! stopping.load())
    {
        // The 20 ms limit lets an idle loop recheck the stop flag, so destruction is not held up
        // waiting for a connection.
        pollfd waiting { listener, POLLIN, 0 };
        if (::poll (&waiting, 1, 20) <= 0)
            continue;

        const int client = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;

        // Counted before anything is read, so a client that connects but sends no request is
        // included.
        ++connections;
        handle (client);
        ::close (client);
    }
}

void LoopbackHttpServer::handle (int client)
{
    // Whether the client has gone (or the server stops) within the given time.
    const auto clientGoneWithin = [this, client] (int milliseconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
        do
        {
            // Waiting in 5 ms slices keeps the stop flag responsive. Readable data is discarded;
            // only an end of stream or a receive error counts as gone.
            pollfd watched { client, POLLIN, 0 };
            if (::poll (&watched, 1, 5) > 0)
            {
                char ignored[256];
                if (::recv (client, ignored, sizeof (ignored), MSG_DONTWAIT) <= 0)
                    return true;
            }
            if (stopping.load())
                return true;
        } while (std::chrono::steady_clock::now() < until);
        return false;
    };

    std::string head;
    // The head can arrive in several pieces, so the search covers everything gathered so far. The
    // 5 second limit applies to each wait, not to the whole request.
    while (head.find ("\r\n\r\n") == std::string::npos)
    {
        pollfd readable { client, POLLIN, 0 };
        if (::poll (&readable, 1, 5000) <= 0)
            return;
        char buffer[1024];
        const auto got = ::recv (client, buffer, sizeof (buffer), 0);
        if (got <= 0)
            return;
        head.append (buffer, (size_t) got);
    }

    // Takes the text between the first two spaces: in "GET /a HTTP/1.1" they are at 3 and 6, so
    // two characters from 4 give "/a".
    const auto pathStart = head.find (' ') + 1;
    const auto path = head.substr (pathStart, head.find (' ', pathStart) - pathStart);

    // The reply is copied under the lock and sent after its release, so a slow transfer doesn't
    // block setReply or the getters.
    HttpReply reply;
    {
        const std::lock_guard<std::mutex> scope (lock);
        requestedPaths.push_back (path);
        lastRequestHead = head.substr (0, head.find ("\r\n\r\n"));
        const auto found = replies.find (path);
        if (found != replies.end())
            reply = found->second;
        else
            reply.status = 404;
    }

    // The request is already logged here, though the client gets no response bytes.
    if (reply.dropAtOnce)
        return;

    if (reply.silent)
    {
        while (! clientGoneWithin (1000))
        {
        }
        return;
    }

    std::string response = "HTTP/1.1 " + std::to_string (reply.status) + " " + reasonFor (reply.status) + "\r\n";
    // A non-negative announcedLength is sent as it is, even when it disagrees with the body; a
    // negative one means the real body size.
    if (reply.announceLength)
        response += "Content-Length: " + std::to_string (reply.announcedLength >= 0 ? (long long) reply.announcedLength
                                                                                   : (long long) reply.body.size()) + "\r\n";
    for (const auto& line : reply.headers)
        response += line + "\r\n";
    response += "Connection: close\r\n\r\n";
    if (! sendAll (client, response.data(), response.size()))
        return;

    const auto bodyBytes = std::min (reply.sendBodyBytes, reply.body.size());
    // Without a piece size the whole body goes out at once, and the minimum of 1 keeps the step
    // above zero. With 10 bytes and pieces of 4, the loop sends 4, 4 and 2.
    const auto piece = reply.pieceBytes > 0 ? reply.pieceBytes : std::max<size_t> (bodyBytes, 1);
    for (size_t sent = 0; sent < bodyBytes; sent += piece)
    {
        // The pause comes before each piece, the first included, and doubles as a check that ends
        // the transfer early when the client leaves.
        if (reply.pieceDelayMs > 0 && clientGoneWithin (reply.pieceDelayMs))
            return;
        if (! sendAll (client, reply.body.data() + sent, std::min (piece, bodyBytes - sent)))
            return;
    }

    ::shutdown (client, SHUT_WR);
    // The write side is already shut, so the client sees the end of the body; this waits at most
    // about 2 seconds for it to hang up, and the outcome doesn't matter.
    clientGoneWithin (2000); // let the client read to the end before closing
}
} // namespace orvel::testing
