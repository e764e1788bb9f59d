#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("wrenfold"));
    QApplication::setOrganizationName(QStringLiteral("Wrenfold"));
    QMainWindow window;
    auto *label = new QLabel(QStringLiteral("Wrenfold"), &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.resize(480, 800);
    window.show();
    return app.exec();
}
