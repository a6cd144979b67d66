// gtest entry for tests that need a QApplication (widgets, pixmaps, event loops).
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Karvo");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
