// The program's open windows in the order they were created, as the shell's walks need them.
#include "app/ClassWindowList.h"

#include "config/ModuleWorkWindows.h"

#include <QApplication>
#include <QEvent>

namespace {

// Records top-level widgets as they are created, by filtering the whole application's events, and
// hands them out in that order. Windows() decides at call time which of them count as program
// windows. gpoInstance points to the list made last.
ClassWindowList* gpoInstance = nullptr;

} // namespace

ClassWindowList::ClassWindowList() {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->installEventFilter(this);
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        papoWindows.append(widget);
    }
    gpoInstance = this;
}

ClassWindowList::~ClassWindowList() {
    // An older list destroyed after a newer one was made leaves the newer one's pointer in place.
    if (gpoInstance == this) {
        gpoInstance = nullptr;
    }
}

ClassWindowList* ClassWindowList::Instance() {
    return gpoInstance;
}

bool ClassWindowList::eventFilter(QObject* watched, QEvent* event) {
    // Qt sends Create from within the QWidget constructor, before the derived class exists, so
    // nothing beyond the window flag can be tested yet.
    if (event->type() == QEvent::Create && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow()) {
            papoWindows.append(widget);
        }
    }
    return false;
}

QList<QWidget*> ClassWindowList::Windows() const {
    papoWindows.removeAll(QPointer<QWidget>());
    QList<QWidget*> windows;
    for (QWidget* widget : papoWindows) {
        if (ModuleWork::IsProgramWindow(widget) && !windows.contains(widget)) {
            windows.append(widget);
        }
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (ModuleWork::IsProgramWindow(widget) && !windows.contains(widget)) {
            windows.append(widget);
        }
    }
    return windows;
}
