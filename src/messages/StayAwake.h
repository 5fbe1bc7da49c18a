#pragma once

#include "ScriptRunner.h"
#include "async/Result.h"

#include <QCoroTask>
#include <QString>

// A refused or failed power-settings fix: the script error's number and message.
struct StayAwakeError {
    int number = 0;
    QString message;

    bool operator==(const StayAwakeError&) const = default;
};

// Sets the power settings the sleep checks ask for, for every power source, with the
// administrator's consent that the system asks for.
QCoro::Task<Result<void, StayAwakeError>> stayAwake(ScriptRunner& scripts);

// The administrator script stayAwake runs.
QString stayAwakeScript();
