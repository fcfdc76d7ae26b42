#pragma once
// The one error type of the program: a number and a description, like the errors the
// program's traps log ("number - description"). Every layer raises it; the traps catch it.
#include <QString>
#include <exception>
#include <string>

class AppError : public std::exception {
public:
    AppError(long number, QString description)
        : number_(number), description_(std::move(description)), what_(description_.toStdString()) {}

    long number() const { return number_; }
    const QString &description() const { return description_; }
    const char *what() const noexcept override { return what_.c_str(); }

private:
    long number_;
    QString description_;
    std::string what_;
};

// Error numbers used by our own layers where no peer or driver supplies one.
namespace ErrorNumber {
constexpr long TypeMismatch = 13;      // a text that should be a number is not
constexpr long FileNotFound = 53;
constexpr long PathNotFound = 76;
constexpr long DatabaseError = -2147467259; // a database driver reported a failure
constexpr long DicomError = -2147220992;    // a DICOM peer refused or did not answer
}
