#pragma once

#include "ui/Dialogs.h"

#include <QPalette>
#include <QWidget>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace kessarin::uitest {

// Answers the windows' questions from a queue and records every message, without a person.
class ScriptedDialogs final : public TDialogs {
public:
    ScriptedDialogs() { SetDialogs(this); }
    ~ScriptedDialogs() override { SetDialogs(nullptr); }
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    std::deque<bool> answers; // Yes (true) or No for the next questions; No when empty
    std::function<void()> onQuestion; // runs while a question is open, before it is answered
    QStringList questions;
    QStringList messages;
    QStringList errors;
    QStringList replaceQuestions; // those of the questions whose Yes replaces files
    QStringList opened;
    bool desktopOpens = true; // false: as without xdg-open or a program for the type
    // The replace questions go to the real message box, and Enter alone answers them.
    bool pressEnterAtReplaceQuestions = false;
    QString openFileAnswer;
    QString folderAnswer; // the folder chosen; empty takes the one proposed
    QString textAnswer; // what is typed when a line of text is asked for
    QString openFileFolder; // where the last open dialog started

    bool AskYesNo(QWidget*, const QString& text, Icon) override;
    bool AskBeforeReplacing(QWidget* parent, const QString& text) override;
    void ShowMessage(QWidget*, const QString& text) override { messages << text; }
    QString AskText(QWidget*, const QString&, const QString&) override { return textAnswer; }
    void ShowError(QWidget*, const QString& text) override { errors << text; }
    QString ChooseOpenFile(QWidget*, const QString&, const QString& folder) override
    {
        openFileFolder = folder;
        return openFileAnswer;
    }
    QString ChooseSaveFile(QWidget*, const QString&, const QString& proposed, const QString&) override
    {
        return proposed;
    }
    QString ChooseFolder(QWidget*, const QString& proposed) override
    {
        return folderAnswer.isEmpty() ? proposed : folderAnswer;
    }
    bool OpenWithDesktop(const QString& path) override
    {
        opened << path;
        return desktopOpens;
    }
};

// Runs check() about every 10 ms while the event loop runs, until it answers true; stops with
// the object. Drives the status window from inside a run.
class Poller {
public:
    explicit Poller(std::function<bool()> check);
    ~Poller();
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

private:
    struct Impl;
    Impl* m_impl;
};

// Every text a window shows: labels, buttons, tabs, menus and actions, window titles.
QStringList VisibleTexts(QWidget* window);

// A dark desktop theme, as the windows meet it under a dark palette.
QPalette DarkPalette();

// Pictures for the viewer and the carver, made on the spot.
std::vector<std::uint8_t> MakePng(int width, int height, bool noisy);
std::vector<std::uint8_t> MakeEncoded(const char* format, int width, int height);
std::vector<std::uint8_t> MakeGif();
// A placeable metafile of width x height logical units at 96 per inch: a red rectangle, or a
// red ellipse, filling it but for a 4-unit margin.
enum class WmfShape { Rectangle, Ellipse };
std::vector<std::uint8_t> MakePlaceableWmf(
    std::int16_t width, std::int16_t height, WmfShape shape = WmfShape::Rectangle);

} // namespace kessarin::uitest
