// The program's menu bar: seven menus of items with German texts, shortcuts and auto-enable flags.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QMenuBar>
#include <QString>

#include <utility>

class QAction;
class QMenu;

// Builds its whole content in code; everything else reaches a menu by its name on the bar and an
// item by its name in that menu. Holds no command and no state of its own.
class MenuStart : public QMenuBar {
    Q_OBJECT

public:
    // One menu or item of the bar in bar order. A menu row has an empty psMenu; a separator's text
    // is "-". psLanguageDefault is the German default of the language lookup when it differs from
    // the built text.
    struct StructEntry {
        StructEntry(QString menu, QString name, QString text, QString shortcut,
                    bool autoEnable = true, QString languageDefault = {})
            : psMenu(std::move(menu)), psName(std::move(name)), psText(std::move(text)),
              psShortcut(std::move(shortcut)), fAutoEnable(autoEnable),
              psLanguageDefault(std::move(languageDefault)) {}

        QString psMenu;
        QString psName;
        QString psText;
        QString psShortcut;
        bool fAutoEnable = true;
        QString psLanguageDefault;

        bool IsMenu() const { return psMenu.isEmpty(); }
        bool IsSeparator() const { return psText == QStringLiteral("-"); }
        QString LanguageDefault() const {
            return psLanguageDefault.isEmpty() ? psText : psLanguageDefault;
        }
    };

    // The bar's texts lie in section language code + "_" + csLanguageWindow of the resource INI.
    static inline const QString csLanguageWindow = QStringLiteral("WindowStartMenu");
    // Dynamic property of every menu action and item that holds its auto-enable flag.
    static constexpr const char* csAutoEnableProperty = "AutoEnable";

    explicit MenuStart(QWidget* parent = nullptr);

    void Untitled0();
    void Untitled1();
    void Untitled2();
    void Untitled3();
    void Untitled4();
    void Untitled5();
    void Untitled6();

    // Every menu and item in bar order.
    static const QList<StructEntry>& Entries();

    // A shortcut text such as "Cmd+S" as a key sequence; "Cmd" is Ctrl, a modifier named twice
    // counts once, an empty text is no shortcut.
    static QKeySequence KeySequence(const QString& shortcut);

    // The menu named menu on the bar, and the item named item in it; nullptr when missing.
    QMenu* FindMenu(const QString& menu) const;
    QAction* FindItem(const QString& menu, const QString& item) const;

    // Sets every menu and item text (separators aside) in the current language, with the German
    // defaults. Stops with false at the first name the bar
    // lacks; the entries before it keep their new texts.
    Q_INVOKABLE bool SetLanguageTexts();

private:
    void BuildMenu(const QString& menu);
};
