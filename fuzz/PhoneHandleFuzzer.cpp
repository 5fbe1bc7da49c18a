// A handle as a claimed text gives it, turned into the form Messages keeps on a Mac of some
// region. The input's first line is the region ("GB"); the rest is the handle.

#include "Property.h"
#include "messages/HandleForms.h"

#include <QRegularExpression>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString input = textOf(data, size);
    const qsizetype newline = input.indexOf(u'\n');
    const QString region = newline < 0 ? QString() : input.left(newline).left(8);
    const QString handle = newline < 0 ? input : input.mid(newline + 1);

    const HandleForms forms = HandleForms::of(handle, region);
    require(forms.asClaimed == handle, "the handle as claimed is kept as written");
    static const QRegularExpression e164(QStringLiteral("^\\+[1-9][0-9]{1,16}$"));
    require(forms.kept == handle || e164.match(forms.kept).hasMatch(),
            "a handle is kept as written or in E.164");
    require(HandleForms::of(handle, region) == forms, "reading the same handle twice gives the same forms");
    return 0;
}
