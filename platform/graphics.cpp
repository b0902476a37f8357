/*
 * Supplies the default assignment, transparency flag and file access that graphic classes inherit.
 * Assign hands the work to the source's AssignTo; where that is not overridden, it ends in
 * AssignError on the destination, so the message can name both classes. File loading and saving go
 * through the class's own stream methods.
 */
#include "platform/graphics.h"

#include "platform/exceptions.h"
#include "platform/platform_texts.h"
#include "platform/stream.h"

namespace clarovex {

void TPersistent::Assign(const TPersistent* source) {
    if (source) {
        TPersistentAccess::AssignTo(*source, *this);
        return;
    }
    AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent& dest) const {
    dest.AssignError(this);
}

void TPersistent::AssignError(const TPersistent* source) const {
    std::string from = source ? source->ClassName() : platformtext::NoClass;
    throw EConvertError(Format(platformtext::CannotAssign, from.c_str(), ClassName().c_str()));
}

void TGraphic::SetTransparent(bool value) {
    // Setting the same value again must not fire OnChange.
    if (value != transparent_) {
        transparent_ = value;
        Changed();
    }
}

void TGraphic::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, TFileMode::fmOpenRead);
    LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& fileName) {
    SaveFileSafely(fileName, [this](TStream& stream) { SaveToStream(stream); });
}

}  // namespace clarovex
