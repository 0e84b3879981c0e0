// Keys before Qt's shortcut map: menu item states computed at the moment a key is pressed, and
// underlined letters (Alt+letter) resolved so that one press does one thing.
#pragma once

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QKeyEvent;
class QMenuBar;
class QWidget;

// One filter on the application. Before every key that can be a shortcut it runs the enabling of
// the menu bars that the key can reach, so a shortcut acts on the states of that moment.
//
// Underlined letters: a key goes to the window in front first and, for a floating tool window,
// then to the window it floats over (whose shortcuts Qt lets through); within a window a control
// (button, label with a buddy, tab) wins over a menu of the window's bar. Where Qt would see two
// or more owners of a letter (and so do nothing useful at the first press), the filter takes the
// key and carries out the winner; a letter with one owner is left to Qt.
class ClassKeyboardShortcuts : public QObject {
    Q_OBJECT
public:
    // One underlined letter of a window: a control, or a menu of the window's menu bar.
    struct StructMnemonic {
        QKeySequence uKey;
        QString psText;
        // The button, label or tab bar; for a menu its menu bar.
        QPointer<QWidget> pwOwner;
        qint32 iTab = -1;
        QPointer<QAction> poMenu;

        bool IsControl() const { return poMenu.isNull(); }
    };

    // enable runs before any menu of bar shows and before every key that can reach bar's
    // shortcuts, while context lives. Installs the filter on the application, once.
    static void BindMenuEnabling(QMenuBar* bar, QObject* context,
                                 const std::function<void()>& enable);

    // The windows whose shortcuts a key pressed in window reaches, in the order they are served:
    // window, then for a floating tool window the window it floats over.
    static QList<QWidget*> KeyWindows(QWidget* window);
    // The underlined letters window shows (visible, enabled): controls in widget order, then the
    // menus of its bars.
    static QList<StructMnemonic> Mnemonics(QWidget* window);
    // The owner of key (Alt+letter) pressed in window by the rule above, when Qt alone would find
    // more than one; nothing when Qt resolves it alone.
    static std::optional<StructMnemonic> Arbitrate(QWidget* window, const QKeySequence& key);
    // Carries mnemonic out as its unambiguous shortcut does: a button is clicked, a label's buddy
    // takes the focus, a tab becomes current, a menu opens.
    static void Activate(const StructMnemonic& mnemonic);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ClassKeyboardShortcuts() = default;
    static ClassKeyboardShortcuts& Instance();
    void RunMenuEnabling(QWidget* window);

    QHash<QMenuBar*, std::function<void()>> padelEnabling;
};
