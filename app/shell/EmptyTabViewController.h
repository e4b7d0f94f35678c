#pragma once

#include "ui/ViewController.h"

// The root of a tab whose subsystem is not part of the app yet: the tab's picture and title, centred on the
// dark background ("emptyTabImage", "emptyTabTitleLabel").
class EmptyTabViewController : public ui::ViewController {
public:
    EmptyTabViewController(QString title, QString picture);

protected:
    void loadView() override;

private:
    QString picture_;
};
