// The six exports over the open links. A context names its link by a number, not a pointer:
// a zeroed, stale or concurrently closed context then finds nothing instead of freed memory.
#include "pipeio/pipeio.h"

#include <fcntl.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "link.h"
#include "pipeio/endpoint.h"
#include "platform/unique_fd.h"

namespace {

using pipeio::Link;

struct Entry {
    std::shared_ptr<Link> link;
    int handle;  // the descriptor handed out in the context
};

std::mutex g_mu;
std::unordered_map<uint64_t, Entry> g_links;
uint64_t g_nextId = 1;

std::atomic_ref<uint64_t> LinkField(PipeContext* c) {
    return std::atomic_ref<uint64_t>(c->link);
}

std::shared_ptr<Link> Find(PipeContext* c) {
    if (!c)
        return nullptr;
    uint64_t id = LinkField(c).load();
    if (id == 0)
        return nullptr;
    std::lock_guard lk(g_mu);
    auto it = g_links.find(id);
    return it == g_links.end() ? nullptr : it->second.link;
}

}  // namespace

extern "C" {

int32_t PipeOpen(PipeContext* context) {
    if (!context)
        return -1;
    if (Find(context))
        return -1;  // already open: close it first
    std::string text = pipeio::ConfiguredEndpointText();
    std::string why;
    auto endpoint = pipeio::ParseEndpoint(text, &why);
    if (!endpoint) {
        // The caller polls once a second: say it once per endpoint text, not every time.
        static std::mutex reportMu;
        static std::string reported;
        std::lock_guard lk(reportMu);
        if (reported != text) {
            reported = text;
            std::fprintf(stderr, "pipeio: endpoint \"%s\" refused: %s\n", text.c_str(),
                         why.c_str());
        }
        return -1;
    }
    plat::UniqueFd fd(pipeio::ConnectEndpoint(*endpoint));
    if (!fd)
        return -1;
    // The I/O thread works on its own descriptor: the owner may close the handle at any time.
    plat::UniqueFd ioFd(fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0));
    if (!ioFd)
        return -1;
    auto link = Link::Start(std::move(ioFd));
    if (!link)
        return -1;
    uint64_t id;
    {
        std::lock_guard lk(g_mu);
        id = g_nextId++;
        g_links.emplace(id, Entry{link, fd.Get()});
    }
    context->handle = fd.Release();
    context->flags = 0;
    LinkField(context).store(id);
    return 0;
}

int32_t PipeClose(PipeContext* context) {
    if (!context)
        return 0;
    uint64_t id = LinkField(context).exchange(0);
    Entry entry{nullptr, -1};
    if (id != 0) {
        std::lock_guard lk(g_mu);
        auto it = g_links.find(id);
        if (it != g_links.end()) {
            entry = std::move(it->second);
            g_links.erase(it);
        }
    }
    if (entry.link) {
        // Close the handle only when it is still ours; -1 means the owner closed it already.
        if (context->handle >= 0 && context->handle == entry.handle)
            ::close(context->handle);
        entry.link->Shutdown();
    }
    context->handle = -1;
    context->flags = 0;
    return 0;
}

int32_t PipeConfigure(PipeContext* context, uint32_t ioTimeoutMs, uint8_t retries,
                      uint32_t retryDelayMs) {
    auto link = Find(context);
    if (!link)
        return -1;
    link->Configure(ioTimeoutMs, retries, retryDelayMs);
    return 0;
}

int32_t PipeSend(PipeContext* context, const uint8_t* packet, uint32_t length,
                 PipeCallback callback, void* user) {
    if (!packet || length == 0 || !callback)
        return -1;
    auto link = Find(context);
    if (!link)
        return -1;
    return link->Send(packet, length, callback, user);
}

int32_t PipeReceive(PipeContext* context, uint8_t* buffer, uint32_t capacity, PipeCallback callback,
                    void* user) {
    if (!buffer || capacity < 3 || !callback)
        return -1;
    auto link = Find(context);
    if (!link)
        return -1;
    return link->Receive(buffer, capacity, callback, user);
}

int32_t PipeCancel(PipeContext* context) {
    auto link = Find(context);
    if (!link)
        return -1;
    link->Cancel();
    return 0;
}

}  // extern "C"
