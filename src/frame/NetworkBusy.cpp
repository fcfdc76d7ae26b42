/*
 * Counts live BusyScope objects in one function-local static; the program is busy while the count
 * is above zero, and CommandRefused adds any disabled window it is given to that test.
 */
#include "frame/NetworkBusy.h"

#include "workspace/StudyForm.h"

#include <QApplication>

namespace {
int &depth() {
    static int n = 0;
    return n;
}
} // namespace

namespace mnuMain {

bool NetworkBusy() { return depth() > 0; }

bool CommandRefused(const StudyForm *window, const StudyForm *other) {
    bool refused = NetworkBusy();
    for (const StudyForm *form : {window, other})
        if (form && !form->isEnabled())
            refused = true;
    if (refused)
        QApplication::beep();
    return refused;
}

BusyScope::BusyScope() { ++depth(); }

BusyScope::~BusyScope() {
    if (depth() > 0)
        --depth();
}

} // namespace mnuMain
