// The ordered controls of a window with their four edge locks, kept in place on resizes.
#include "foundation/ClassControlList.h"

#include <QEvent>
#include <QResizeEvent>
#include <QWidget>

// Names and places a client widget's controls, records them in order and adjusts them when the
// client changes size. The constructor stores the client's size and installs an event filter; each
// resize then reaches FollowResize, which applies the difference to the recorded controls
// according to their locks. Entries hold weak pointers, so a control may be destroyed while its
// entry remains. Without a client, controls are only named, positioned and listed.
ClassControlList::ClassControlList(QWidget* client) : QObject(client), pwndClient(client) {
    setObjectName(QStringLiteral("ClassControlList"));
    if (client != nullptr) {
        pszClient = client->size();
        client->installEventFilter(this);
    }
}

void ClassControlList::Add(QWidget* control, const QString& name, const QRect& geometry,
                           StructLocks locks) {
    control->setObjectName(name);
    if (pwndClient && control->parentWidget() != pwndClient) {
        control->setParent(pwndClient);
    }
    // Set after the change of parent, because the geometry is relative to the parent.
    control->setGeometry(geometry);
    paoEntries.append({control, name, true, locks});
}

void ClassControlList::Add(QObject* control, const QString& name) {
    control->setObjectName(name);
    paoEntries.append({control, name, false, {}});
}

void ClassControlList::Remove(qint32 index) {
    if (ValidIndex(index)) {
        // Later entries move down by one, so indexes held by a caller shift.
        paoEntries.removeAt(index);
    }
}

QObject* ClassControlList::Control(qint32 index) const {
    // Null for a bad index, but also for a control destroyed meanwhile, which Count still
    // includes.
    return ValidIndex(index) ? paoEntries[index].poControl.data() : nullptr;
}

QString ClassControlList::Name(qint32 index) const {
    return ValidIndex(index) ? paoEntries[index].psName : QString();
}

bool ClassControlList::IsRectangular(qint32 index) const {
    return ValidIndex(index) && paoEntries[index].fRectangular;
}

StructLocks ClassControlList::Locks(qint32 index) const {
    return IsRectangular(index) ? paoEntries[index].uLocks : StructLocks{};
}

void ClassControlList::SetLocks(qint32 index, StructLocks locks) {
    if (IsRectangular(index)) {
        paoEntries[index].uLocks = locks;
    }
}

QObject* ClassControlList::Find(const QString& name) const {
    // With duplicate names the first one added wins.
    for (const Entry& entry : paoEntries) {
        if (entry.psName == name) {
            return entry.poControl.data();
        }
    }
    return nullptr;
}

ClassControlList* ClassControlList::Of(QWidget* window) {
    return window != nullptr
               ? window->findChild<ClassControlList*>(QStringLiteral("ClassControlList"))
               : nullptr;
}

bool ClassControlList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pwndClient && event->type() == QEvent::Resize) {
        FollowResize(static_cast<QResizeEvent*>(event)->size());
    }
    return QObject::eventFilter(watched, event);
}

void ClassControlList::FollowResize(const QSize& size) {
    const qint32 dx = size.width() - pszClient.width();
    const qint32 dy = size.height() - pszClient.height();
    // Stored before the early return, so the next difference is taken from this size and not from
    // the design size.
    pszClient = size;
    if (dx == 0 && dy == 0) {
        return;
    }
    for (const Entry& entry : paoEntries) {
        auto* control = qobject_cast<QWidget*>(entry.poControl.data());
        if (!entry.fRectangular || control == nullptr) {
            continue;
        }
        QRect geometry = control->geometry();
        // If the client grows from 398 to 498, dx is 100: a control at 278 locked right only moves
        // to 378, one locked on both sides gets 100 wider. Without the right lock it stays.
        if (entry.uLocks.fRight) {
            if (entry.uLocks.fLeft) {
                geometry.setWidth(geometry.width() + dx);
            } else {
                geometry.moveLeft(geometry.left() + dx);
            }
        }
        if (entry.uLocks.fBottom) {
            if (entry.uLocks.fTop) {
                geometry.setHeight(geometry.height() + dy);
            } else {
                geometry.moveTop(geometry.top() + dy);
            }
        }
        control->setGeometry(geometry);
    }
}
