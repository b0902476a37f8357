// The persistent base, rectangles, and the abstract graphic every image class
// (bitmap, JPEG, PNG, GIF) derives from.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/colors.h"

namespace clarovex {

class TStream;
class TCanvas;

struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};
inline TRect Rect(int left, int top, int right, int bottom) {
    return {left, top, right, bottom};
}

struct TPoint {
    int X = 0, Y = 0;
};

class TPersistent {
public:
    virtual ~TPersistent() = default;
    // Class name as the messages show it ("TBitmap", "TPNGObject").
    virtual std::string ClassName() const = 0;
    // Copies source into this object. The base lets the source try
    // (source->AssignTo(*this)); nullptr raises EConvertError.
    virtual void Assign(const TPersistent* source);

protected:
    // Copies this object into dest. The base raises EConvertError
    // "Cannot assign a %s to a %s" (source class, destination class).
    virtual void AssignTo(TPersistent& dest) const;
    [[noreturn]] void AssignError(const TPersistent* source) const;

    friend class TPersistentAccess;
};

enum class TProgressStage { psStarting, psRunning, psEnding };
using TProgressEvent = std::function<void(TPersistent* sender, TProgressStage stage, int percent,
                                          const std::string& message)>;
using TNotifyEvent = std::function<void(TPersistent* sender)>;

class TGraphic : public TPersistent {
public:
    TGraphic() = default;
    TGraphic(const TGraphic&) = delete;
    TGraphic& operator=(const TGraphic&) = delete;

    // Virtual constructor: a new empty object of the same class.
    virtual std::unique_ptr<TGraphic> NewInstance() const = 0;

    // Draws the graphic into the rectangle; the graphic itself is left as it
    // is (a cache of a decoded or rendered bitmap may be filled).
    virtual void Draw(TCanvas& canvas, const TRect& rect) const = 0;
    virtual bool Empty() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetWidth(int width) = 0;
    virtual void SetHeight(int height) = 0;
    virtual HPALETTE Palette() const { return nullptr; }
    virtual void SetPalette(HPALETTE) {}
    // The base only stores the flag and signals a change.
    virtual bool Transparent() const { return transparent_; }
    virtual void SetTransparent(bool value);
    virtual bool Equals(const TGraphic& other) const { return this == &other; }

    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) = 0;
    // Opens the file for reading and loads it.
    virtual void LoadFromFile(const std::string& fileName);
    // Writes the file safely (temporary file, then rename; see SaveFileSafely).
    virtual void SaveToFile(const std::string& fileName);

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

protected:
    void Changed() {
        if (OnChange) OnChange(this);
    }
    void Progress(TPersistent* sender, TProgressStage stage, int percent,
                  const std::string& message) {
        if (OnProgress) OnProgress(sender, stage, percent, message);
    }

private:
    bool transparent_ = false;
};

// Lets one class call another's protected AssignTo (the platform's dispatch).
class TPersistentAccess {
public:
    static void AssignTo(const TPersistent& source, TPersistent& dest) { source.AssignTo(dest); }
};

}  // namespace clarovex
