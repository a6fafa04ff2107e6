// The compiled part of Boost.Asio (separate compilation), once for the relay and its test.
#include <boost/asio/impl/src.hpp>
