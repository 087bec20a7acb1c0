#pragma once

#include "core/ComboBoxControl.h"
#include "core/NodeTable.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The recent choices kept between runs in "user.dat" (`app::RecentStateFile`,
// scrambled with `DataFileOffset`, ANSI code page). Plain form:
//   game ";" game ";" ... "#" last node address ";" last node name ";"
// The games are the one selected when the file was written (possibly empty),
// then up to six more; any text after the last node's name is ignored.
namespace core {

inline constexpr char kRecentStateFileName[] = "user.dat";
// Bytes of one game name, address or node name in the file.
inline constexpr std::size_t kRecentSectionMaxBytes = 199;
// Bytes of the whole plain text; a longer file is read this far.
inline constexpr std::size_t kRecentStateMaxBytes = 1999;
// Games of the combo's list written after the selected one.
inline constexpr int kRecentGamesSaved = 6;
// Characters a restored game, address or node name is cut to.
inline constexpr std::size_t kRecentTextMax = 49;
// The service code of accounts that are asked to pick a game when nothing is remembered.
inline constexpr std::int32_t kGameChoiceServiceCode = 19;

inline constexpr std::u16string_view kChooseGameMessage = u"请选择游戏后加速！\n";
// Shown in the node combo while the fastest nodes are not known yet.
inline constexpr std::u16string_view kWaitingForNodesText = u"正在检测最快网络节点......";

// What the recent choices read and write of the main window.
class RecentChoicesWindow {
  public:
    virtual ~RecentChoicesWindow() = default;
    virtual ComboBoxControl& GameCombo() = 0; // control 1049
    virtual ComboBoxControl& NodeCombo() = 0; // control 1048
    // The account's service code (AccountInfo).
    virtual std::int32_t ServiceCode() const = 0;
};

// Writes the game combo's choice and list and the table's `lastNode` to
// "user.dat", replacing it atomically; nothing is reported when that fails.
void SaveRecentState(RecentChoicesWindow& window, const NodeTable& table = TheNodeTable());

// Reads "user.dat" into the combos and the table's `lastNode`; a remembered
// last node makes it the next connection's choice (`LastNodeChoice`).
void RestoreRecentState(RecentChoicesWindow& window, NodeTable& table = TheNodeTable());

// Restores from the plain text of "user.dat" as `RestoreRecentState` does once
// the file is read.
void ParseRecentState(std::string_view plain, RecentChoicesWindow& window, NodeTable& table);

} // namespace core
