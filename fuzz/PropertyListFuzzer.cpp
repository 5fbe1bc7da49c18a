// A property list read as a bundle's Info.plist or a LaunchAgent's definition is read, then the
// value read is written out and read again.

#include "Property.h"
#include "platform/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<QVariant> value = PropertyList::read(bytesOf(data, size));
    if (!value) return 0;
    const QByteArray written = PropertyList::write(*value);
    const std::optional<QVariant> again = PropertyList::read(written);
    require(again.has_value(), "what was read, written out, reads again");
    require(PropertyList::write(*again) == written, "writing what was read back gives the same document");
    return 0;
}
