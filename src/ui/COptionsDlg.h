#pragma once

#include <QDialog>

#include <functional>
#include <optional>

#include "dialogs/OptionsDialogModel.h"
#include "ui/CDialogBox.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace farweave {

// "Options": the debug-message settings. The caller hands the five values in and reads them
// back after OK; "&Reset file" empties the output file at once, whatever ends the dialog.
class COptionsDlg : public QDialog {
    Q_OBJECT

  public:
    // Shows the file chooser starting on startName; none when the user cancels.
    using FileChooser =
        std::function<std::optional<QString>(QWidget* parent, const QString& startName)>;

    COptionsDlg(QWidget* parent, OptionsDialogModel::Values values, FileChooser chooser = {},
                CDialogBox::Show box = {});

    const OptionsDialogModel::Values& Values() const { return model_.GetValues(); }

    // The platform's chooser: any file name, existing or new, no type filter.
    static std::optional<QString> ChooseFile(QWidget* parent, const QString& startName);

    QLineEdit* MaximumField() const { return maximumEdit_; }
    QCheckBox* AddAtEndBox() const { return addAtEndCheck_; }
    QCheckBox* WriteToFileBox() const { return writeToFileCheck_; }
    QLineEdit* FileNameField() const { return fileNameEdit_; }
    QPushButton* BrowseButton() const { return browseButton_; }
    QPushButton* ResetButton() const { return resetButton_; }
    QListWidget* LevelList() const { return levelList_; }
    QLabel* Summary() const { return summary_; }

    void accept() override;

  private:
    OptionsDialogModel::Fields CurrentFields() const;
    void PutFields(const OptionsDialogModel::Fields& fields);
    void EnableFileControls();
    void ShowFailure(const std::optional<OptionsDialogModel::Failure>& failure);
    void WriteToFileClicked();
    void Browse();
    void ResetFile();
    void LevelSelectionChanged();

    OptionsDialogModel model_;
    FileChooser chooser_;
    CDialogBox::Show box_;
    QLineEdit* maximumEdit_ = nullptr;
    QCheckBox* addAtEndCheck_ = nullptr;
    QCheckBox* writeToFileCheck_ = nullptr;
    QLineEdit* fileNameEdit_ = nullptr;
    QPushButton* browseButton_ = nullptr;
    QPushButton* resetButton_ = nullptr;
    QListWidget* levelList_ = nullptr;
    QLabel* summary_ = nullptr;
};

}  // namespace farweave
