// The one translation unit that compiles Boost.Asio, Asio's SSL support and Beast, which
// the whole build uses in separate-compilation mode.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
