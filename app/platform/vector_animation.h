#pragma once
// Renders frames of a JSON vector animation into images.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <memory>

class VectorAnimationClip {
 public:
  virtual ~VectorAnimationClip() = default;
  virtual int frameCount() const = 0;
  virtual double frameRate() const = 0;
  virtual QImage render(int frame, QSize size) const = 0;
};

class VectorAnimation {
 public:
  static constexpr const char* kServiceName = "vector animation";
  virtual ~VectorAnimation() = default;
  virtual void initialize() = 0;
  // None when the JSON is not an animation.
  virtual std::unique_ptr<VectorAnimationClip> load(const QByteArray& json,
                                                    const QString& cacheKey) = 0;
};

// rlottie.
class RlottieVectorAnimation : public VectorAnimation {
 public:
  void initialize() override;
  std::unique_ptr<VectorAnimationClip> load(const QByteArray& json,
                                            const QString& cacheKey) override;
};
