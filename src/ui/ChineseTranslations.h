#pragma once

class QCoreApplication;

namespace ui {

// Loads Qt's own Simplified Chinese texts (standard buttons read 确定, 取消, ...)
// from Qt's translations folder. True when the base module's file was found.
bool LoadChineseTranslations(QCoreApplication& application);

// Keeps the web engine's start-up notes off the terminal unless the user set
// logging rules of their own.
void SilenceWebEngineNotes();

} // namespace ui
