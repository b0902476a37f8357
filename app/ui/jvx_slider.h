// The horizontal slider of the main window. Its two events: Change at every
// change of the value (drag, key, ruler click or the program setting it), and
// Changed at the end of each user interaction (thumb or ruler released, and
// after every key step, also one that left the value as it was).
#pragma once

#include <QTimer>
#include <QWidget>

namespace clarovex {

class TJvxSlider : public QWidget {
    Q_OBJECT
public:
    explicit TJvxSlider(QWidget* parent);

    int MinValue() const { return minValue_; }
    int MaxValue() const { return maxValue_; }
    void SetRange(int minValue, int maxValue);
    // Keys and ruler clicks move by one increment onto a multiple of it.
    int Increment() const { return increment_; }
    void SetIncrement(int increment) { increment_ = increment; }
    int Value() const { return value_; }
    // Clamps to the range; raises Change when the value changes.
    void SetValue(int value);

    // Milliseconds between repeated steps while the ruler is held.
    static constexpr int RepeatInterval = 400;

    // The thumb's rectangle at the current value.
    QRect ThumbRect() const;

    // True while the events of a key step are raised.
    bool InKeyStep() const { return inKeyStep_; }
    // True while the thumb is dragged or the ruler held (until the release's Changed).
    bool Tracking() const { return tracking_ != TTracking::tkNone; }

    // The ruler shows the hues its values stand for (the hue sliders).
    bool HueScale() const { return hueScale_; }
    void SetHueScale(bool hueScale);

signals:
    void Change();
    void Changed();

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class TTracking { tkNone, tkThumb, tkRuler };

    int TrackLeft() const;
    int TrackRight() const;
    int PositionOf(int value) const;
    int ValueAt(int x) const;
    int StepUp() const;
    int StepDown() const;
    // One ruler step towards the held point; false once the thumb has reached it.
    bool RulerStep();

    int minValue_ = 0, maxValue_ = 100, increment_ = 10, value_ = 0;
    TTracking tracking_ = TTracking::tkNone;
    int dragOffset_ = 0;
    int rulerX_ = 0;
    bool inKeyStep_ = false;
    bool hueScale_ = false;
    QTimer repeat_;
};

}  // namespace clarovex
