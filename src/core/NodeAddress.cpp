/*
 * Accepts text as a node address under one of two grammars. Text of digits and dots only must be
 * an IPv4 dotted quad. Anything else is split on dots into host labels, and each label must pass.
 */
#include "core/NodeAddress.h"

#include <algorithm>

namespace core {
namespace {

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

bool IsLetterOrDigit(char16_t c) {
    return IsDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsDottedQuad(std::u16string_view text) {
    int parts = 0;
    std::size_t at = 0;
    while (true) {
        // npos becomes the end, so the last part is checked like the others; '..' or a trailing
        // dot yields an empty part, which fails.
        const std::size_t dot = std::min(text.find(u'.', at), text.size());
        const std::u16string_view part = text.substr(at, dot - at);
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), IsDigit))
            return false;
        int value = 0;
        // A part has at most three digits, so the value is at most 999; "256" fails below.
        for (char16_t c : part)
            value = value * 10 + (c - u'0');
        if (value > 255)
            return false;
        ++parts;
        if (dot == text.size())
            return parts == 4;
        at = dot + 1;
    }
}

bool IsHostLabel(std::u16string_view label) {
    return !label.empty() && label.size() <= kHostLabelMax && label.front() != u'-' &&
           label.back() != u'-' && std::all_of(label.begin(), label.end(), [](char16_t c) {
               return IsLetterOrDigit(c) || c == u'-';
           });
}

} // namespace

bool IsNodeAddress(std::u16string_view address) {
    if (address.empty() || address.size() > kHostNameMax)
        return false;
    if (std::all_of(address.begin(), address.end(),
                    [](char16_t c) { return IsDigit(c) || c == u'.'; }))
        return IsDottedQuad(address);
    // Only one final dot is dropped: "a.b.." still ends in an empty label and fails.
    if (address.back() == u'.')
        address.remove_suffix(1);
    std::size_t at = 0;
    while (true) {
        const std::size_t dot = std::min(address.find(u'.', at), address.size());
        if (!IsHostLabel(address.substr(at, dot - at)))
            return false;
        if (dot == address.size())
            return true;
        at = dot + 1;
    }
}

} // namespace core
