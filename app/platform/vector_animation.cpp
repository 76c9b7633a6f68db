/*
 * Parses JSON into an rlottie animation and wraps it in a clip that owns it. Each render call
 * draws one frame into a new image of the requested size.
 */
#include "platform/vector_animation.h"

#include <rlottie.h>

namespace {
class RlottieClip : public VectorAnimationClip {
 public:
  explicit RlottieClip(std::unique_ptr<rlottie::Animation> animation)
      : animation_(std::move(animation)) {}
  int frameCount() const override { return int(animation_->totalFrame()); }
  double frameRate() const override { return animation_->frameRate(); }
  QImage render(int frame, QSize size) const override {
    // rlottie writes premultiplied ARGB32 pixels, so the image needs this same format for colours
    // and transparency to come out right.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The surface borrows the image's own buffer, so the image must stay alive and unshared until
    // renderSync returns.
    rlottie::Surface surface(reinterpret_cast<uint32_t*>(image.bits()), size_t(size.width()),
                             size_t(size.height()), size_t(image.bytesPerLine()));
    animation_->renderSync(size_t(frame), surface);
    return image;
  }

 private:
  std::unique_ptr<rlottie::Animation> animation_;
};
}  // namespace

void RlottieVectorAnimation::initialize() {
  // rlottie needs no global set-up; the step stays so that start-up keeps its fixed order.
}

std::unique_ptr<VectorAnimationClip> RlottieVectorAnimation::load(const QByteArray& json,
                                                                  const QString& cacheKey) {
  // rlottie caches parsed models by key, so different JSON needs a different key or the earlier
  // animation comes back.
  auto animation = rlottie::Animation::loadFromData(json.toStdString(), cacheKey.toStdString());
  if (!animation) return nullptr;
  return std::make_unique<RlottieClip>(std::move(animation));
}
