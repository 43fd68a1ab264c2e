// Feeds arbitrary bytes to the emulator as a sequence of request packets (split by their
// length fields) after a Connect, over a small private storage, and the same bytes as text to
// the name, path, model-record and fault-rule parsers. Nothing may crash, and every answer
// must be a well-formed packet within the size the PC announced.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "faults.h"
#include "model_record.h"
#include "names.h"
#include "obex/packet.h"
#include "session.h"
#include "storage.h"

namespace {

// One small storage for the whole run (its capacities bound what the inputs can write),
// removed at exit.
class FuzzStorage {
  public:
    FuzzStorage() {
        std::string templ =
            (std::filesystem::temp_directory_path() / "devsim-fuzz-XXXXXX").string();
        if (!mkdtemp(templ.data()))
            std::abort();
        root_ = templ;
        std::string why;
        storage_ = devsim::Storage::Open(root_, true, &why);
        if (!storage_)
            std::abort();
        storage_->Update([](devsim::DeviceState& st) {
            st.capacityInternal = 256 * 1024;
            st.capacityCard = 256 * 1024;
        });
    }
    ~FuzzStorage() {
        storage_.reset();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    devsim::Storage& get() { return *storage_; }

  private:
    std::filesystem::path root_;
    std::unique_ptr<devsim::Storage> storage_;
};

devsim::Storage& TheStorage() {
    static FuzzStorage storage;
    return storage.get();
}

void CheckAnswer(const devsim::Action& a) {
    if (a.silent)
        return;
    auto len = obex::PacketLength(a.answer);
    if (!len || *len != a.answer.size() || a.answer.size() > obex::kClientMaxPacket)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    devsim::IsValidEntryName(text);
    if (auto p = devsim::ParseFolderPath(text)) {
        for (const auto& part : p->parts)
            if (!devsim::IsValidEntryName(part))
                std::abort();
    }
    if (auto m = devsim::ParseModelSpec(text)) {
        if (devsim::ParseModelSpec(devsim::FormatModelSpec(*m)) != m)
            std::abort();
        devsim::BuildModelRecord(*m);
    }
    devsim::ParseFaultRule(text, false);

    devsim::Device device{TheStorage(), {}, {}, {}};
    devsim::Session session(device, 1);
    std::vector<uint8_t> connect(obex::kConnectRequestLength);
    obex::BuildConnectRequest(connect);
    CheckAnswer(session.Handle(connect));

    std::span<const uint8_t> rest(data, size);
    while (!rest.empty()) {
        auto len = obex::PacketLength(rest);
        size_t n = len && *len <= rest.size() ? *len : rest.size();
        std::vector<uint8_t> packet(rest.begin(), rest.begin() + n);
        if (packet.size() < obex::kPacketPrefixSize)
            packet.resize(obex::kPacketPrefixSize);
        // The server frames packets by their length field; keep it true.
        obex::WriteU16(&packet[1], static_cast<uint16_t>(std::min<size_t>(packet.size(), 0xFFFF)));
        packet.resize(std::min<size_t>(packet.size(), 0xFFFF));
        CheckAnswer(session.Handle(packet));
        rest = rest.subspan(n);
    }
    return 0;
}
