/*
 * Installs Qt's Simplified Chinese translators for the base and web-engine modules and quiets the
 * web engine's info and debug logging categories.
 */
#include "ui/ChineseTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTranslator>

namespace ui {

bool LoadChineseTranslations(QCoreApplication& application) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool baseLoaded = false;
    for (const char* module : {"qtbase", "qtwebengine"}) {
        // Parented to the application, so a loaded translator lives as long as it; a failed one is
        // deleted at once.
        auto* translator = new QTranslator(&application);
        if (!translator->load(QStringLiteral("%1_zh_CN").arg(QLatin1String(module)), folder)) {
            delete translator;
            continue;
        }
        QCoreApplication::installTranslator(translator);
        if (QLatin1String(module) == QLatin1String("qtbase"))
            baseLoaded = true;
    }
    // A missing web-engine file does not count as failure.
    return baseLoaded;
}

void SilenceWebEngineNotes() {
    // Rules the user set through the environment take precedence.
    if (qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        return;
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false\n"
                                                    "qt.webenginecontext.debug=false"));
}

} // namespace ui
