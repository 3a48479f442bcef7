#pragma once

// Test support of the update service: a signing key made at run time (no
// private key is kept anywhere), signed documents, and a plain-HTTP server on
// 127.0.0.1 that plays good and bad update servers.

#include "services/UpdateInfo.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvel::testing
{
template <typename Condition>
bool waitUntil (Condition&& condition, std::chrono::milliseconds limit = std::chrono::seconds (20))
{
    const auto giveUpAt = std::chrono::steady_clock::now() + limit;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > giveUpAt)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}

// A fresh P-256 key pair.
class TestSigningKey
{
public:
    TestSigningKey();
    ~TestSigningKey();

    // 128 lower-case hexadecimal digits: X then Y.
    juce::String publicKeyHex() const;

    // Base64 of r || s over SHA-256 of the text's UTF-8 bytes.
    juce::String sign (const juce::String& text) const;

private:
    void* key = nullptr; // EVP_PKEY

    JUCE_DECLARE_NON_COPYABLE (TestSigningKey)
};

inline constexpr const char* testKeyId = "orvel-test-key";

// A payload object as the maker publishes it, for one version and channel.
juce::DynamicObject::Ptr makeReleaseObject (const juce::String& version,
                                            const juce::String& channel,
                                            const juce::MemoryBlock& installer,
                                            const juce::String& notes = "Fixes and improvements.");

// The payload text of an object (the exact text that is signed).
juce::String toPayloadText (const juce::DynamicObject::Ptr& release);

// The signed document around a payload text.
juce::String makeDocument (const juce::String& payloadText,
                           const juce::String& signature,
                           const juce::String& keyId = testKeyId,
                           const juce::var& schema = 1);

juce::String signedDocument (const TestSigningKey& key, const juce::String& payloadText);

juce::String sha256Hex (const juce::MemoryBlock& bytes);

// Deterministic installer bytes of a given size.
juce::MemoryBlock makeInstallerBytes (size_t size, int seed = 1);

//==============================================================================
// What the server answers for one path.
struct HttpReply
{
    int status = 200;
    std::string body;
    bool announceLength = true;          // send Content-Length
    long long announcedLength = -1;      // >= 0: announce this instead of the body's size
    std::vector<std::string> headers;    // extra header lines, e.g. "Location: ..."
    size_t sendBodyBytes = std::string::npos; // close the connection after this many body bytes
    size_t pieceBytes = 0;               // > 0: send the body in pieces of this size ...
    int pieceDelayMs = 0;                // ... with this pause before each piece
    bool silent = false;                 // read the request, answer nothing, keep the connection open
    bool dropAtOnce = false;             // read the request and close without a word
};

// An HTTP/1.1 server on 127.0.0.1 (an ephemeral port), one connection at a time.
class LoopbackHttpServer
{
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();

    int getPort() const noexcept { return port; }
    juce::String urlFor (const juce::String& path) const;

    void setReply (const std::string& path, HttpReply reply);

    // Paths requested so far, in order.
    std::vector<std::string> getRequestedPaths() const;
    std::string getLastRequestHead() const;
    int getConnectionCount() const noexcept { return connections.load(); }

private:
    void serve();
    void handle (int client);

    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> connections { 0 };
    mutable std::mutex lock;
    std::map<std::string, HttpReply> replies;   // guarded by lock
    std::vector<std::string> requestedPaths;    // guarded by lock
    std::string lastRequestHead;                // guarded by lock
    std::thread thread;
};
} // namespace orvel::testing
