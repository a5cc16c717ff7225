// No wx header may come before muParser here (see the header).
#include "widgets/qel_expression.h"

#include <cmath>
#include <muParser.h>

namespace {
double ceil_fn(double v)
{
    return std::ceil(v);
}

// The result takes the sign of a: mod(-7, 3) is -1.
double mod_fn(double a, double b)
{
    return std::fmod(a, b);
}

// The upper bound is tested first, so with swapped bounds clamp(5, 8, 3) gives 3 but clamp(2, 8,
// 3) gives 8. NaN fails both tests and comes back unchanged.
double clamp_fn(double v, double lo, double hi)
{
    if (v > hi)
        return hi;
    if (v < lo)
        return lo;
    return v;
}

std::string strip_comment(const std::string& text)
{
    const size_t at = text.find("//");
    return at == std::string::npos ? text : text.substr(0, at);
}
}

struct qel_expression::impl {
    mu::Parser parser;
};

qel_expression::qel_expression() : impl_(std::make_unique<impl>()) {}

// Defined here, where impl is complete, because the unique_ptr has to be able to delete it.
qel_expression::~qel_expression() = default;

bool qel_expression::define_variable(const std::string& name, double* where)
{
    try {
        impl_->parser.DefineVar(name, where);
        return true;
    } catch (const mu::Parser::exception_type&) {
        return false;
    }
}

void qel_expression::define_route_functions()
{
    // The last argument lets muParser fold calls with constant arguments while compiling, which
    // suits these functions because their result depends on nothing else.
    impl_->parser.DefineFun("ceil", ceil_fn, true);
    impl_->parser.DefineFun("mod", mod_fn, true);
    impl_->parser.DefineFun("clamp", clamp_fn, true);
}

void qel_expression::define_volatile_function(const std::string& name, device_function f)
{
    // Passing false forbids that folding; otherwise a call with constant arguments would keep the
    // value it had at compile time.
    impl_->parser.DefineFun(name, f, false);
}

void qel_expression::define_volatile_function(const std::string& name, double (*f)(double))
{
    impl_->parser.DefineFun(name, f, false);
}

std::unique_ptr<qel_expression> qel_expression::copy_definitions() const
{
    auto copy = std::make_unique<qel_expression>();
    copy->impl_->parser = impl_->parser;
    return copy;
}

bool qel_expression::compile(const std::string& text, std::string* error)
{
    try {
        impl_->parser.SetExpr(strip_comment(text));
        // SetExpr leaves most syntax errors to the first Eval. That run also reads the bound
        // variables and calls the functions used, so both must be usable already.
        impl_->parser.Eval();
        return true;
    } catch (const mu::Parser::exception_type& e) {
        if (error)
            *error = e.GetMsg();
        return false;
    }
}

bool qel_expression::evaluate(double& result, std::string* error)
{
    try {
        // Assigned only when Eval returns, so on an error the caller's result keeps its old value.
        result = impl_->parser.Eval();
        return true;
    } catch (const mu::Parser::exception_type& e) {
        if (error)
            *error = e.GetMsg();
        return false;
    }
}
