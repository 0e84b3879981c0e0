// A scripted stand-in for the user's dialogs and the clipboard: records every call and answers from
// queues. While it lives it replaces ModuleDialog::Dialog().
#pragma once

#include "foundation/ModuleDialog.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>

class FakeDialog final : public ModuleDialog::InterfaceDialog {
public:
    enum class EnumCall { MessageBox, Question, SaveFileName, OpenFileName, SelectFolder };

    // One recorded dialog call, with what it was shown.
    struct StructCall {
        EnumCall peKind;
        QString psTitle;
        QString psText; // message or question; proposed name of a save dialog
        QStringList pasButtons;
        ModuleDialog::EnumMessageIcon peIcon = ModuleDialog::EnumMessageIcon::None;
        ModuleDialog::StructFileType puFileType;
    };

    FakeDialog() { ModuleDialog::SetDialog(this); }
    ~FakeDialog() override { ModuleDialog::SetDialog(nullptr); }
    FakeDialog(const FakeDialog&) = delete;
    FakeDialog& operator=(const FakeDialog&) = delete;

    // Answers, used oldest first. An empty queue answers "cancelled" (-1 or an empty path).
    std::deque<qint32> paiQuestionAnswers;
    std::deque<QString> pasPathAnswers; // save, open and folder dialogs share this queue

    QList<StructCall> pauCalls;
    QString psClipboardText;
    QImage pimgClipboardImage;
    qint32 piClipboardWrites = 0;

    void MessageBox(QWidget*, const QString& title, const QString& text,
                    ModuleDialog::EnumMessageIcon icon) override {
        pauCalls.append({EnumCall::MessageBox, title, text, {}, icon, {}});
    }

    qint32 Question(QWidget*, const QString& title, const QString& text, const QStringList& buttons,
                    ModuleDialog::EnumMessageIcon icon) override {
        pauCalls.append({EnumCall::Question, title, text, buttons, icon, {}});
        return Next(paiQuestionAnswers, -1);
    }

    QString SaveFileName(QWidget*, const QString& title, const QString& suggestedName,
                         const ModuleDialog::StructFileType& type) override {
        pauCalls.append({EnumCall::SaveFileName, title, suggestedName, {}, {}, type});
        return Next(pasPathAnswers, QString());
    }

    QString OpenFileName(QWidget*, const QString& title,
                         const ModuleDialog::StructFileType& type) override {
        pauCalls.append({EnumCall::OpenFileName, title, {}, {}, {}, type});
        return Next(pasPathAnswers, QString());
    }

    QString SelectFolder(QWidget*, const QString& title) override {
        pauCalls.append({EnumCall::SelectFolder, title, {}, {}, {}, {}});
        return Next(pasPathAnswers, QString());
    }

    void SetClipboardText(const QString& text) override {
        psClipboardText = text;
        piClipboardWrites++;
    }

    void SetClipboardImage(const QImage& image) override {
        pimgClipboardImage = image;
        piClipboardWrites++;
    }

    // The recorded calls of one kind, oldest first.
    QList<StructCall> CallsOf(EnumCall kind) const {
        QList<StructCall> calls;
        for (const StructCall& call : pauCalls) {
            if (call.peKind == kind) {
                calls.append(call);
            }
        }
        return calls;
    }

private:
    template <typename T> static T Next(std::deque<T>& queue, T cancelled) {
        if (queue.empty()) {
            return cancelled;
        }
        T answer = queue.front();
        queue.pop_front();
        return answer;
    }
};
