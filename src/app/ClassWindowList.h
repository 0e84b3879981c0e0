// The program's open windows in the order they were created, as the shell's walks need them.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

// Watches the application for new top-level windows and keeps them in creation order. Popups,
// tool tips and menus are no windows of the program; a deleted window drops out of the list.
class ClassWindowList : public QObject {
    Q_OBJECT

public:
    // Watches the application object from now on; the windows that exist already come first.
    ClassWindowList();
    ~ClassWindowList() override;
    ClassWindowList(const ClassWindowList&) = delete;
    ClassWindowList& operator=(const ClassWindowList&) = delete;

    // The open windows, index 0 the oldest. Windows that became top-level some other way than by
    // construction follow at the end.
    QList<QWidget*> Windows() const;

    // The list in use (the one made last), or nullptr.
    static ClassWindowList* Instance();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    mutable QList<QPointer<QWidget>> papoWindows;
};
