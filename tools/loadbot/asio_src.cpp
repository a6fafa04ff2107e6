// The one place this program compiles Beast and Asio (they are built separately).
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
