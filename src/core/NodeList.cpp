/*
 * Turns the service's reply into table nodes. NodeListText trims and decodes the raw buffer,
 * ParseNodeList cuts it on ':' into records, and SplitFields cuts each record on '-'. Each address
 * is checked before AddNode, and the kind field decides between the no-reply latency and the
 * preset.
 */
#include "core/NodeList.h"

#include "core/NodeAddress.h"
#include "core/NodeTable.h"
#include "platform/TextCodec.h"

#include <cstring>
#include <vector>

namespace core {
namespace {

std::vector<std::u16string_view> SplitFields(std::u16string_view record) {
    std::vector<std::u16string_view> fields;
    std::size_t start = 0;
    // Empty fields are not kept, so "a--b" gives "a" and "b", and the positions after a doubled
    // '-' do not shift.
    while (start < record.size()) {
        std::size_t end = record.find(u'-', start);
        if (end == std::u16string_view::npos)
            end = record.size();
        if (end > start)
            fields.push_back(record.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

} // namespace

int ParseNodeList(std::u16string_view text, NodeTable& table) {
    int added = 0;
    std::size_t start = 0;
    // The <= lets the text after the last ':' form a record; when the text ends in ':', that piece
    // is empty, gives no fields and is skipped.
    while (start <= text.size()) {
        std::size_t end = text.find(u':', start);
        if (end == std::u16string_view::npos)
            end = text.size();
        std::vector<std::u16string_view> fields = SplitFields(text.substr(start, end - start));
        start = end + 1;
        if (fields.size() < kNodeListMinimumFields)
            continue;
        // A record whose address, as the table keeps it (cut to its limit),
        // is no plain address is left out; the records around it are not
        // disturbed.
        const std::u16string address = platform::CutText(fields[1], NodeEntry::kAddressMax);
        if (!IsNodeAddress(address))
            continue;
        int kind = platform::ParseLeadingInt(fields[2]);
        std::int32_t latency = LatencyUnmeasured;
        if (kind == kNodeKindSilent)
            latency = LatencyNoReply;
        else if (fields.size() >= kNodeListPresetField)
            latency = platform::ParseLeadingInt(fields[kNodeListPresetField - 1]);
        if (table.AddNode(fields[0], address, u"", u"", latency) == 0)
            break; // the table is full
        ++added;
    }
    return added;
}

std::u16string NodeListText(const char* body, std::size_t length, std::size_t capacity) {
    std::string_view bytes(body, ::strnlen(body, length));
    // A reply of capacity − 1 bytes or more counts as cut. With 40960 bytes of room, a 40959-byte
    // reply loses everything after its last ':', or all of it when it has no ':'.
    bool filled = capacity > 0 && length >= capacity - 1;
    if (filled) {
        std::size_t lastSeparator = bytes.rfind(':');
        bytes = lastSeparator == std::string_view::npos ? std::string_view()
                                                        : bytes.substr(0, lastSeparator);
    }
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    return platform::FromAnsi(bytes);
}

} // namespace core
