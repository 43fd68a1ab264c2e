/*
 * Parses and formats the two fault notations, OP[:NAME] request rules and N:KIND packet faults,
 * through name tables shared by parsing and formatting, and applies them to the Faults state.
 * Judge tests the silence list before the NG list and removes a once-rule when it fires.
 * TakePacketFault counts each packet and, on the Nth, returns the kind and clears both the fault
 * and its counter, so it fires once.
 */
#include "faults.h"

#include <charconv>

namespace devsim {

namespace {

struct OpNameEntry {
    OpKind op;
    const char* name;
};

constexpr OpNameEntry kOpNames[] = {
    {OpKind::kConnect, "connect"}, {OpKind::kDisconnect, "disconnect"},
    {OpKind::kSetPath, "setpath"}, {OpKind::kGet, "get"},
    {OpKind::kPut, "put"},         {OpKind::kAbort, "abort"},
    {OpKind::kAny, "any"},
};

// Only the first matching rule fires; a once-rule is erased just before returning, so the loop
// never advances past the erased element.
bool TakeFirst(std::vector<FaultRule>& rules, OpKind op, const std::optional<std::string>& name) {
    for (auto it = rules.begin(); it != rules.end(); ++it) {
        if (RuleMatches(*it, op, name)) {
            if (it->once)
                rules.erase(it);
            return true;
        }
    }
    return false;
}

constexpr struct {
    PacketFaultKind kind;
    const char* name;
} kPacketFaultNames[] = {
    {PacketFaultKind::kDrop, "drop"}, {PacketFaultKind::kNg, "ng"},
    {PacketFaultKind::kSilence, "silence"}, {PacketFaultKind::kCard, "card"},
    {PacketFaultKind::kKill, "kill"},
};

}  // namespace

std::optional<PacketFault> ParsePacketFault(std::string_view text, std::string* why) {
    const size_t colon = text.find(':');
    auto fail = [why](std::string reason) -> std::optional<PacketFault> {
        if (why)
            *why = std::move(reason);
        return std::nullopt;
    };
    if (colon == std::string_view::npos)
        return fail("expected N:KIND, e.g. 12:drop");
    PacketFault f;
    const std::string_view number = text.substr(0, colon);
    // from_chars must consume the whole number: "12x:drop" stops early and fails, and "0:drop" is
    // refused because packets count from 1.
    auto [p, ec] = std::from_chars(number.data(), number.data() + number.size(), f.packet);
    if (number.empty() || ec != std::errc{} || p != number.data() + number.size() || f.packet == 0)
        return fail("the packet number must be 1 or more");
    const std::string_view kind = text.substr(colon + 1);
    for (const auto& e : kPacketFaultNames) {
        // The kind must equal a table name exactly, so "Drop" or "drop " is refused.
        if (kind == e.name) {
            f.kind = e.kind;
            return f;
        }
    }
    return fail("unknown fault \"" + std::string(kind) + "\" (drop, ng, silence, card or kill)");
}

std::string FormatPacketFault(const PacketFault& fault) {
    for (const auto& e : kPacketFaultNames)
        if (e.kind == fault.kind)
            return std::to_string(fault.packet) + ":" + e.name;
    return std::to_string(fault.packet) + ":?";
}

std::optional<PacketFaultKind> Faults::TakePacketFault() {
    if (!faultAt)
        return std::nullopt;
    // The increment counts this packet before the comparison: with packet 3, the first two calls
    // return nothing and the third returns the kind.
    if (++packetsCounted < faultAt->packet)
        return std::nullopt;
    const PacketFaultKind kind = faultAt->kind;
    faultAt.reset();
    // The counter restarts so a fault set later counts from its own first packet.
    packetsCounted = 0;
    return kind;
}

const char* OpName(OpKind op) {
    for (const auto& e : kOpNames)
        if (e.op == op)
            return e.name;
    return "?";
}

std::optional<FaultRule> ParseFaultRule(std::string_view text, bool once, std::string* why) {
    FaultRule rule;
    rule.once = once;
    size_t colon = text.find(':');
    // Without a colon, substr(0, npos) takes the whole text as the operation and no name is set.
    std::string_view op = text.substr(0, colon);
    bool found = false;
    for (const auto& e : kOpNames) {
        if (op == e.name) {
            rule.op = e.op;
            found = true;
        }
    }
    if (!found) {
        if (why)
            *why = "unknown operation \"" + std::string(op) +
                   "\" (connect, disconnect, setpath, get, put, abort or any)";
        return std::nullopt;
    }
    if (colon != std::string_view::npos) {
        std::string_view name = text.substr(colon + 1);
        // "put:" is refused rather than read as a rule without a name.
        if (name.empty()) {
            if (why)
                *why = "empty name after \"" + std::string(op) + ":\"";
            return std::nullopt;
        }
        rule.name = std::string(name);
    }
    return rule;
}

std::string FormatFaultRule(const FaultRule& rule) {
    std::string out = OpName(rule.op);
    if (rule.name)
        out += ":" + *rule.name;
    if (rule.once)
        out += " (once)";
    return out;
}

bool RuleMatches(const FaultRule& rule, OpKind op, const std::optional<std::string>& name) {
    if (rule.op != OpKind::kAny && rule.op != op)
        return false;
    if (!rule.name)
        return true;
    // A named rule never matches a request that carries no name.
    if (!name)
        return false;
    if (*name == *rule.name)
        return true;
    // Only the part after the last backslash is tried, so "SOUND\CD001" does not match a request
    // "\_INTERNAL_00\SOUND\CD001".
    size_t sep = name->rfind('\\');
    return sep != std::string::npos && name->substr(sep + 1) == *rule.name;
}

Verdict Faults::Judge(OpKind op, const std::optional<std::string>& name) {
    // A request matched by both lists is silenced, and only the silence once-rule is used up.
    if (TakeFirst(silence, op, name))
        return Verdict::kSilence;
    if (TakeFirst(ng, op, name))
        return Verdict::kNg;
    return Verdict::kNormal;
}

}  // namespace devsim
