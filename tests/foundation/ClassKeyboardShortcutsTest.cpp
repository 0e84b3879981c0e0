// The key filter's menu enabling: bars and their enablings that go while the enablings run.
#include "foundation/ClassKeyboardShortcuts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The shortcut check that Qt sends before a key can reach a shortcut.
void SendShortcutOverride(QWidget* window) {
    QKeyEvent key(QEvent::ShortcutOverride, Qt::Key_K, Qt::ControlModifier);
    QApplication::sendEvent(window, &key);
}

} // namespace

// An enabling may open a box, and while the box runs a window may close with its bar: the
// enablings still due skip what has gone.
TEST(ClassKeyboardShortcutsTest, EnablingThatRemovesAnotherBarSkipsIt) {
    auto window = std::make_unique<QWidget>();
    QPointer<QMenuBar> first = new QMenuBar(window.get());
    QPointer<QMenuBar> second = new QMenuBar(window.get());
    qint32 runs = 0;
    const auto enablingRemoving = [&runs](QPointer<QMenuBar>& other) {
        return [&runs, &other] {
            runs++;
            delete other.data();
        };
    };
    ClassKeyboardShortcuts::BindMenuEnabling(first, first, enablingRemoving(second));
    ClassKeyboardShortcuts::BindMenuEnabling(second, second, enablingRemoving(first));
    SendShortcutOverride(window.get());
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(first.isNull() != second.isNull());
}

// The context of an enabling can go before its bar: the enabling is not run after that, also
// when it was due in the walk that removed the context.
TEST(ClassKeyboardShortcutsTest, EnablingWhoseContextWentIsNotRun) {
    auto window = std::make_unique<QWidget>();
    auto* firstBar = new QMenuBar(window.get());
    auto* secondBar = new QMenuBar(window.get());
    QPointer<QObject> firstContext = new QObject();
    QPointer<QObject> secondContext = new QObject();
    qint32 runs = 0;
    const auto enablingRemoving = [&runs](QPointer<QObject>& other) {
        return [&runs, &other] {
            runs++;
            delete other.data();
        };
    };
    ClassKeyboardShortcuts::BindMenuEnabling(firstBar, firstContext,
                                             enablingRemoving(secondContext));
    ClassKeyboardShortcuts::BindMenuEnabling(secondBar, secondContext,
                                             enablingRemoving(firstContext));
    SendShortcutOverride(window.get());
    EXPECT_EQ(runs, 1);
    delete firstContext.data();
    delete secondContext.data();
}
