// Process-wide values of the application that every floor reads: the log window, the language, DPI.
#pragma once

#include <QString>

#include <atomic>

class WindowLog;

namespace ModuleApp {

// The one log window of the run; worker threads write through it, so it is atomic.
inline std::atomic<WindowLog*> pwndLog{nullptr};

// The current language code ("de", "en", "fr").
inline QString psUserLanguage;

// Whether a window whose texts are in language must set them again (codes ignore letter case).
inline bool LanguageChanged(const QString& language) {
    return language.compare(psUserLanguage, Qt::CaseInsensitive) != 0;
}

// Display scaling; never switched on, so every layout keeps its design values.
inline bool pfDPIAware = false;
inline double prDPIScaleFactorX = 1.0;
inline double prDPIScaleFactorY = 1.0;

} // namespace ModuleApp
