#pragma once
#include "engine/EngineHolder.h"

#include <gtest/gtest.h>

#include <QImage>

// A drawn RGB32 picture as the engine takes it, without a copy.
inline PixelView viewOf(const QImage &image)
{
    PixelView view;
    view.bgrx = image.constBits();
    view.width = image.width();
    view.height = image.height();
    view.bytesPerLine = static_cast<size_t>(image.bytesPerLine());
    return view;
}

// A suite of reading tests that share one engine, made once for the suite.
class ReadingSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        engine_ = new EngineHolder;
        ASSERT_TRUE(engine_->init());
    }
    static void TearDownTestSuite()
    {
        delete engine_;
        engine_ = nullptr;
    }
    inline static EngineHolder *engine_ = nullptr;
};
