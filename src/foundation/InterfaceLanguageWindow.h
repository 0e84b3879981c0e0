// The re-translation that the language switch calls on every window of the program.
#pragma once

// Implemented by each window class next to QWidget; the switch finds it with dynamic_cast, so a
// window that the switch must reach cannot lack the calls.
class InterfaceLanguageWindow {
public:
    virtual ~InterfaceLanguageWindow() = default;

    // The window's texts in the language ModuleApp::psUserLanguage.
    virtual void SetLanguageSurface() = 0;
    // The texts of the window's own menu bar; nothing for a window without one.
    virtual void SetLanguageMenu() = 0;
};
