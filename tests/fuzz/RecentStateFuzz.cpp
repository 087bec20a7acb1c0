// "user.dat", restored as the main window restores it: at most
// kRecentStateMaxBytes bytes, unscrambled, into the two combos and the last node.
#include "FuzzCheck.h"
#include "core/DataFile.h"
#include "core/RecentState.h"
#include "support/ListCombo.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace core;

namespace {

class Window : public RecentChoicesWindow {
  public:
    ComboBoxControl& GameCombo() override { return games; }
    ComboBoxControl& NodeCombo() override { return nodes; }
    std::int32_t ServiceCode() const override { return 0; }

    testsupport::ListCombo games;
    testsupport::ListCombo nodes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file(reinterpret_cast<const char*>(data),
                           std::min(size, kRecentStateMaxBytes));
    Window window;
    NodeTable table;
    table.choiceMode = NoNodeChoice;
    ParseRecentState(Unscramble(file), window, table);

    for (const std::u16string& game : window.games.items) {
        FUZZ_CHECK(game.size() <= kRecentTextMax);
        FUZZ_CHECK(game.find_first_of(u";#") == std::u16string::npos);
    }
    const LastNode last = table.lastNode();
    FUZZ_CHECK(last.address.size() <= kRecentTextMax && last.name.size() <= kRecentTextMax);
    // The node combo gets one item, once the last node's name has been read.
    FUZZ_CHECK(window.nodes.items.size() <= 1);
    if (window.nodes.items.empty()) {
        FUZZ_CHECK(table.choiceMode == NoNodeChoice && last.name.empty());
    } else {
        const bool remembered = !last.name.empty();
        FUZZ_CHECK(window.nodes.items[0] == (remembered ? last.name : kWaitingForNodesText));
        FUZZ_CHECK(window.nodes.enabled == remembered);
        FUZZ_CHECK(table.choiceMode == (remembered ? LastNodeChoice : NoNodeChoice));
        FUZZ_CHECK(window.nodes.selected == 0);
    }
    FUZZ_CHECK(window.games.items.empty() || window.games.selected == 0);
    return 0;
}
