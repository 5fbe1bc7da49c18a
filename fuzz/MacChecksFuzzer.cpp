// The readings of `pmset -g custom` and `fdesetup isactive`: the input is either program's output.

#include "Property.h"
#include "messages/MacChecks.h"

namespace {

// What must hold for a result whichever check made it: a detail may be absent, but not empty.
void checkResult(const CheckResult& result) {
    if (result.detail)
        require(!result.detail->isEmpty() && result.detail->endsWith(u'.'), "a detail is a whole sentence");
    require(!result.toJson().isEmpty(), "a result encodes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace MacCheckRules;
    const QString output = textOf(data, size);

    // Both checks read the same text, whatever it is, so that their results can be compared below.
    const CheckResult awakeResult = awake(output);
    const CheckResult lidResult = lid(output);
    checkResult(awakeResult);
    checkResult(lidResult);
    // This holds one way only: the sleep setting may be known while the lid is not found fine.
    if (lidResult.state == CheckResult::State::ok)
        require(awakeResult.state != CheckResult::State::unknown, "a lid found fine was read from a listing");
    for (const QStringList& lines : pmsetSections(output)) {
        // A 10 read from "sleep 10" must be found as "10" somewhere in that section's text.
        if (const auto sleep = settingValue(QStringLiteral("sleep"), lines))
            require(lines.join(u'\n').contains(QString::number(*sleep).remove(u'+')),
                    "a setting's value is written in its section");
    }

    const CheckResult fileVaultResult = fileVault(output);
    checkResult(fileVaultResult);
    // Comparing the two truths checks both directions: "false" with a line break must give ok, and
    // any other text, the empty one included, must not.
    require((fileVaultResult.state == CheckResult::State::ok) == (output.trimmed() == u"false"),
            "FileVault reads as off only for \"false\"");
    return 0;
}
