// The compiled parts of Boost.Beast and Boost.Asio (separate compilation), once per library.
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
