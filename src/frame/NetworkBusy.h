#pragma once
// The program's one busy state: set while network work runs (a search, a retrieve, a send,
// a retire). While it is set, every command that changes study windows or starts network
// work refuses, however it is reached. Windows still paint, received objects still arrive,
// and paging, arranging the windows, selecting images, Help and Info still work.
class StudyForm;

namespace mnuMain {

// Whether network work runs.
bool NetworkBusy();

// A command's guard: true (with a beep) when the command must not run now, because network
// work runs or because one of the study windows it acts on is disabled (a window being
// sent, or an original study still arriving). Null windows are not looked at.
bool CommandRefused(const StudyForm *window = nullptr, const StudyForm *other = nullptr);

// Marks network work for its lifetime; scopes nest.
class BusyScope {
public:
    BusyScope();
    ~BusyScope();
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;
};

} // namespace mnuMain
