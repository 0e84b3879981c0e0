// The ordered controls of a window with their four edge locks, kept in place on resizes.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

// The edge locks of one control: a locked edge keeps its distance to the same edge of the window.
struct StructLocks {
    bool fLeft = false;
    bool fTop = false;
    bool fRight = false;
    bool fBottom = false;

    bool operator==(const StructLocks&) const = default;
};

// The window's list of controls in design order. Rectangular controls are widgets placed on the
// client area at their design geometry; timers count in the list but have no geometry or locks.
// When the client area changes size, a control locked right (not left) moves with the right edge,
// one locked left and right stretches; likewise for top and bottom.
class ClassControlList : public QObject {
    Q_OBJECT
public:
    // client: the widget whose size is the design's client area (a QMainWindow's central widget);
    // it has its design size when the list is made.
    explicit ClassControlList(QWidget* client);

    // Names the control, places it on the client area at geometry and appends it with locks.
    void Add(QWidget* control, const QString& name, const QRect& geometry, StructLocks locks);

    // Names a control without geometry (a timer) and appends it.
    void Add(QObject* control, const QString& name);

    // Takes the control at index out of the list (it stays where it is).
    void Remove(qint32 index);

    qint32 Count() const { return static_cast<qint32>(paoEntries.size()); }
    QObject* Control(qint32 index) const;
    QString Name(qint32 index) const;
    bool IsRectangular(qint32 index) const;
    StructLocks Locks(qint32 index) const;
    void SetLocks(qint32 index, StructLocks locks);

    // The control named name, or nullptr.
    QObject* Find(const QString& name) const;

    // The list of a window (searched among its descendants), or nullptr.
    static ClassControlList* Of(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointer<QObject> poControl;
        QString psName;
        bool fRectangular = false;
        StructLocks uLocks;
    };

    bool ValidIndex(qint32 index) const { return index >= 0 && index < Count(); }
    void FollowResize(const QSize& size);

    QPointer<QWidget> pwndClient;
    QSize pszClient;
    QList<Entry> paoEntries;
};
