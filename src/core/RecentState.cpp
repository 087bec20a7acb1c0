/*
 * Keeps the recent game choices and the last connected node between runs. SaveRecentState builds a
 * plain text from the game combo and the table's last node and writes it with WriteDataFile;
 * RestoreRecentState reads it back with ReadDataFile and hands it to ParseRecentState. The parser
 * walks the bytes once with a section counter: section 0 fills the game combo, section 1 sets the
 * last address, section 2 sets the last name and fills the node combo, and later bytes are
 * ignored.
 */
#include "core/RecentState.h"

#include "app/FileLocations.h"
#include "app/MessageBox.h"
#include "core/DataFile.h"
#include "platform/TextCodec.h"

#include <algorithm>
#include <string>

namespace core {
namespace {

// Each field is cut in ANSI bytes, so no written field is longer than the parser keeps of a token.
std::string Section(std::u16string_view text) {
    return platform::CutAnsi(platform::ToAnsi(text), kRecentSectionMaxBytes);
}

// The token may hold one byte over the limit; it is cut in bytes before decoding, then in
// characters.
std::u16string Restored(const std::string& token) {
    return platform::CutText(platform::FromAnsi(platform::CutAnsi(token, kRecentSectionMaxBytes)),
                             kRecentTextMax);
}

} // namespace

void SaveRecentState(RecentChoicesWindow& window, const NodeTable& table) {
    ComboBoxControl& games = window.GameCombo();
    const std::u16string selected = games.Text();
    std::string plain = Section(selected) + ';';
    // The selected game counts against the six, so fewer may be written. With eight items and the
    // selected one at index 2, only items 0, 1, 3, 4 and 5 follow it.
    const int listed = std::min(games.Count(), kRecentGamesSaved);
    for (int i = 0; i < listed; ++i) {
        const std::u16string item = games.ItemText(i);
        if (item != selected)
            plain += Section(item) + ';';
    }
    const LastNode last = table.lastNode();
    plain += '#' + Section(last.address) + ';' + Section(last.name) + ';';
    WriteDataFile(app::RecentStateFile(), plain);
}

void RestoreRecentState(RecentChoicesWindow& window, NodeTable& table) {
    std::optional<std::string> plain = ReadDataFile(app::RecentStateFile(), kRecentStateMaxBytes);
    // A missing or unreadable file leaves both combos untouched; only accounts with service code
    // 19 get a prompt.
    if (!plain) {
        if (window.ServiceCode() == kGameChoiceServiceCode)
            app::ShowMessage(kChooseGameMessage);
        return;
    }
    ParseRecentState(*plain, window, table);
}

void ParseRecentState(std::string_view plain, RecentChoicesWindow& window, NodeTable& table) {
    ComboBoxControl& games = window.GameCombo();
    ComboBoxControl& nodes = window.NodeCombo();
    int section = 0;
    std::string token;
    for (char byte : plain) {
        if (byte == '#') {
            ++section;
            token.clear();
            continue;
        }
        // From section 3 on, a ';' no longer ends a field, so anything after the name is dropped.
        if (byte == ';' && section < 3) {
            if (section == 0) {
                games.AddItem(Restored(token));
            } else if (section == 1) {
                // Address and name are set one at a time, each keeping the other's current value.
                table.SetLastNode(Restored(token), table.lastNode().name);
                section = 2;
            } else {
                const std::u16string name = Restored(token);
                table.SetLastNode(table.lastNode().address, name);
                // An empty name leaves the choice mode as it was and disables the node combo
                // behind the waiting text.
                if (!name.empty()) {
                    nodes.AddItem(name);
                    table.choiceMode = LastNodeChoice;
                    nodes.SetEnabled(true);
                } else {
                    nodes.AddItem(kWaitingForNodesText);
                    nodes.SetEnabled(false);
                }
                section = 3;
            }
            token.clear();
            continue;
        }
        // One byte more than a section may hold, so that cutting sees where a
        // double-byte character at the limit ends.
        if (token.size() <= kRecentSectionMaxBytes)
            token.push_back(byte);
    }
    // The selected game was written first, so selecting item 0 restores it.
    nodes.Select(0);
    games.Select(0);
}

} // namespace core
