// Checks a window's controls against a table of their design: name, kind, geometry, locks, text.
#pragma once

#include "TestSupport.h"
#include "foundation/ClassControlList.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QRect>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace TestSupport {

// One row of a window's control table. psKind is the Qt class name (metaObject()->className(),
// e.g. "QPushButton", "ControlIPAddressTextField", "QTimer"); psLocks holds the locked edges as
// letters of "LTRB" ("" for none); psText is the caption, "*" to skip it.
struct StructControlRow {
    QString psName;
    QString psKind;
    QRect prGeometry;
    QString psLocks;
    QString psText = QStringLiteral("*");
    bool fEnabled = true;
};

inline QString LocksText(const StructLocks& locks) {
    QString text;
    if (locks.fLeft) {
        text += QLatin1Char('L');
    }
    if (locks.fTop) {
        text += QLatin1Char('T');
    }
    if (locks.fRight) {
        text += QLatin1Char('R');
    }
    if (locks.fBottom) {
        text += QLatin1Char('B');
    }
    return text;
}

// The caption a control shows: button, label, group, line edit or text area text.
inline QString ControlText(QObject* control) {
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        return button->text();
    }
    if (auto* label = qobject_cast<QLabel*>(control)) {
        return label->text();
    }
    if (auto* group = qobject_cast<QGroupBox*>(control)) {
        return group->title();
    }
    if (auto* field = qobject_cast<QLineEdit*>(control)) {
        return field->text();
    }
    if (auto* area = qobject_cast<QPlainTextEdit*>(control)) {
        return area->toPlainText();
    }
    return QString();
}

// Every row in order against the window's control list: same count, names, kinds, geometry
// (rectangular controls), locks, texts and enabled states.
inline void ExpectControls(QWidget* window, const QList<StructControlRow>& rows) {
    ClassControlList* controls = ClassControlList::Of(window);
    ASSERT_NE(controls, nullptr);
    ASSERT_EQ(controls->Count(), rows.size());
    for (qint32 i = 0; i < rows.size(); i++) {
        const StructControlRow& row = rows[i];
        SCOPED_TRACE(row.psName.toStdString());
        QObject* control = controls->Control(i);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(controls->Name(i), row.psName);
        EXPECT_EQ(control->objectName(), row.psName);
        EXPECT_EQ(QString::fromLatin1(control->metaObject()->className()), row.psKind);
        auto* widget = qobject_cast<QWidget*>(control);
        if (controls->IsRectangular(i)) {
            ASSERT_NE(widget, nullptr);
            EXPECT_EQ(widget->geometry(), row.prGeometry);
            EXPECT_EQ(LocksText(controls->Locks(i)), row.psLocks);
            EXPECT_EQ(widget->isEnabled(), row.fEnabled);
        }
        if (row.psText != QStringLiteral("*")) {
            EXPECT_EQ(ControlText(control), row.psText);
        }
    }
}

// The keyboard focus order from first, by object name, as Tab walks it on the window.
inline QStringList TabOrder(QWidget* first, qint32 count) {
    QStringList names;
    QWidget* widget = first;
    for (qint32 i = 0; i < count && widget != nullptr; i++) {
        names.append(widget->objectName());
        do {
            widget = widget->nextInFocusChain();
        } while (widget != nullptr && widget != first &&
                 (widget->focusPolicy() & Qt::TabFocus) == 0);
        if (widget == first) {
            break;
        }
    }
    return names;
}

} // namespace TestSupport
