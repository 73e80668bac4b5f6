#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QVBoxLayout;

// The About box: name and version, a short description, who made it and where
// to find them. Modeless; the main window keeps one for the whole run.
class About : public QDialog
{
    Q_OBJECT

public:
    explicit About(QWidget *parent = nullptr);
    ~About() override;

    // True while the box is showing; the main window reads and sets it.
    bool shown = false;

private slots:
    void exitAbout();
    void selectLink();

private:
    QPushButton *closeButton = nullptr;
    QLabel *titleLabel = nullptr;
    QLabel *descriptionLabel = nullptr;
    QLabel *noticeLabel = nullptr;
    QLabel *linkLabel = nullptr;
    QVBoxLayout *mainLayout = nullptr;
};
