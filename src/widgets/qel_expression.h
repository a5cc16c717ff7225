// A compiled arithmetic expression over variables the owner binds (routes:
// x, millis, delta; conditional callbacks: value, millis), backed by muParser.
//
// Main thread only. The header names no muParser or wx type: muParser's own
// headers switch to wide strings once wx has defined _UNICODE, so everything
// that touches them stays in qel_expression.cpp, which includes no wx header.
// Parser errors never leave this class as exceptions; they come back as
// false with the parser's message.
#pragma once
#include <memory>
#include <string>

class qel_expression {
public:
    // A function of the device layer: keyA, keyB -> last value.
    using device_function = double (*)(double, double);

    qel_expression();
    ~qel_expression();
    qel_expression(const qel_expression&) = delete;
    qel_expression& operator=(const qel_expression&) = delete;

    // Binds the name to a double the owner keeps alive as long as this object.
    bool define_variable(const std::string& name, double* where);
    // The functions routes offer beside muParser's own: "ceil", "mod" (C fmod)
    // and "clamp" (value, low, high).
    void define_route_functions();
    // A function of two arguments read anew at every evaluation.
    void define_volatile_function(const std::string& name, device_function f);
    // The same with one argument.
    void define_volatile_function(const std::string& name, double (*f)(double));

    // A new parser with this one's variables (bound to the same doubles) and
    // functions, for compiling another text beside this one's.
    std::unique_ptr<qel_expression> copy_definitions() const;

    // Compiles the text (everything from its first "//" on is a comment) and
    // evaluates it once so syntax errors show here. On failure the parser
    // keeps the failed text and `error` gets the parser's message.
    bool compile(const std::string& text, std::string* error = nullptr);
    // Evaluates the compiled text. False and the message on a parser error.
    bool evaluate(double& result, std::string* error = nullptr);

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};
