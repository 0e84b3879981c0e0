// Keys before Qt's shortcut map: menu item states computed at the moment a key is pressed, and
// underlined letters (Alt+letter) resolved so that one press does one thing.
#include "foundation/ClassKeyboardShortcuts.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>

namespace {

// The widget a key event reaches first: the focus widget of its window, else the window. Qt hands
// the event on to the parents, so the filter sees it once for each of them.
bool FirstReceiver(QObject* watched, QWidget*& window) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr) {
        return false;
    }
    window = widget->window();
    QWidget* first = window->focusWidget();
    return widget == (first != nullptr ? first : window);
}

// Alt+key of an event that carries Alt alone; empty for any other key.
QKeySequence MnemonicKey(const QKeyEvent& key) {
    if ((key.modifiers() & ~Qt::KeypadModifier) != Qt::AltModifier || key.key() == Qt::Key_Alt) {
        return {};
    }
    return QKeySequence(QKeyCombination(Qt::AltModifier, static_cast<Qt::Key>(key.key())));
}

} // namespace

ClassKeyboardShortcuts& ClassKeyboardShortcuts::Instance() {
    static QPointer<ClassKeyboardShortcuts> instance;
    if (instance.isNull()) {
        instance = new ClassKeyboardShortcuts();
        instance->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(instance);
    }
    return *instance;
}

void ClassKeyboardShortcuts::BindMenuEnabling(QMenuBar* bar, QObject* context,
                                              const std::function<void()>& enable) {
    for (QMenu* menu : bar->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) {
        connect(menu, &QMenu::aboutToShow, context, enable);
    }
    ClassKeyboardShortcuts& shortcuts = Instance();
    shortcuts.padelEnabling.insert(bar, enable);
    const auto forget = [&shortcuts, bar] { shortcuts.padelEnabling.remove(bar); };
    connect(bar, &QObject::destroyed, &shortcuts, forget);
    connect(context, &QObject::destroyed, &shortcuts, forget);
}

QList<QWidget*> ClassKeyboardShortcuts::KeyWindows(QWidget* window) {
    QList<QWidget*> windows{window};
    if (window->windowType() == Qt::Tool && window->parentWidget() != nullptr) {
        windows.append(window->parentWidget()->window());
    }
    return windows;
}

QList<ClassKeyboardShortcuts::StructMnemonic> ClassKeyboardShortcuts::Mnemonics(QWidget* window) {
    QList<StructMnemonic> found;
    const auto add = [&found](const QString& text, QWidget* owner, qint32 tab, QAction* menu) {
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (!key.isEmpty()) {
            found.append({key, text, owner, tab, menu});
        }
    };
    QList<QMenuBar*> bars;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->window() != window || !widget->isVisible() || !widget->isEnabled()) {
            continue;
        }
        if (auto* bar = qobject_cast<QMenuBar*>(widget)) {
            bars.append(bar);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            add(button->text(), button, -1, nullptr);
        } else if (auto* label = qobject_cast<QLabel*>(widget); label && label->buddy()) {
            add(label->text(), label, -1, nullptr);
        } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            for (qint32 i = 0; i < tabs->count(); i++) {
                if (tabs->isTabEnabled(i) && tabs->isTabVisible(i)) {
                    add(tabs->tabText(i), tabs, i, nullptr);
                }
            }
        }
    }
    for (QMenuBar* bar : bars) {
        for (QAction* menu : bar->actions()) {
            if (menu->isVisible() && menu->isEnabled() && !menu->isSeparator()) {
                add(menu->text(), bar, -1, menu);
            }
        }
    }
    return found;
}

std::optional<ClassKeyboardShortcuts::StructMnemonic>
ClassKeyboardShortcuts::Arbitrate(QWidget* window, const QKeySequence& key) {
    QList<StructMnemonic> owners;
    for (QWidget* keyWindow : KeyWindows(window)) {
        for (const StructMnemonic& mnemonic : Mnemonics(keyWindow)) {
            if (mnemonic.uKey == key) {
                owners.append(mnemonic);
            }
        }
    }
    if (owners.size() < 2) {
        return std::nullopt;
    }
    // The first owner of the window in front: Mnemonics lists a window's controls first.
    return owners.first();
}

void ClassKeyboardShortcuts::Activate(const StructMnemonic& mnemonic) {
    QWidget* owner = mnemonic.pwOwner;
    if (owner == nullptr) {
        return;
    }
    if (!mnemonic.IsControl()) {
        if (auto* bar = qobject_cast<QMenuBar*>(owner)) {
            bar->setActiveAction(mnemonic.poMenu);
        }
        return;
    }
    if (auto* tabs = qobject_cast<QTabBar*>(owner)) {
        tabs->setCurrentIndex(mnemonic.iTab);
        return;
    }
    if (auto* label = qobject_cast<QLabel*>(owner)) {
        owner = label->buddy();
        if (owner == nullptr) {
            return;
        }
        if (owner->focusPolicy() != Qt::NoFocus) {
            owner->setFocus(Qt::ShortcutFocusReason);
        }
    }
    if (auto* button = qobject_cast<QAbstractButton*>(owner)) {
        button->animateClick();
    }
}

void ClassKeyboardShortcuts::RunMenuEnabling(QWidget* window) {
    for (QWidget* keyWindow : KeyWindows(window)) {
        // The bars as they stand now: an enabling may open a box, and while it runs a window may
        // close with its bar or the context of an enabling may go. Each one still due is looked
        // up again before it runs.
        QList<QPointer<QMenuBar>> bars;
        for (auto it = padelEnabling.cbegin(); it != padelEnabling.cend(); ++it) {
            bars.append(it.key());
        }
        for (const QPointer<QMenuBar>& bar : std::as_const(bars)) {
            if (bar.isNull() || bar->window() != keyWindow) {
                continue;
            }
            const auto found = padelEnabling.constFind(bar.data());
            if (found != padelEnabling.cend()) {
                // A copy: the entry goes when its context does.
                const std::function<void()> enable = found.value();
                enable();
            }
        }
    }
}

bool ClassKeyboardShortcuts::eventFilter(QObject* watched, QEvent* event) {
    const bool override = event->type() == QEvent::ShortcutOverride;
    QWidget* window = nullptr;
    if ((!override && event->type() != QEvent::KeyPress) || !FirstReceiver(watched, window)) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (override) {
        RunMenuEnabling(window);
    }
    const QKeySequence mnemonic = MnemonicKey(*key);
    if (mnemonic.isEmpty() || window->windowType() == Qt::Popup) {
        return false;
    }
    const std::optional<StructMnemonic> owner = Arbitrate(window, mnemonic);
    if (!owner) {
        return false;
    }
    // Taking the override keeps the key from the shortcut map; the key press that follows carries
    // the winner out.
    if (!override) {
        Activate(*owner);
    }
    key->accept();
    return true;
}
