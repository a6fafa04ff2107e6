// The compiled part of Asio's TLS support, apart from asio_src.cpp so that a program that
// links another library carrying its own copy pulls in only what it lacks.
#include <boost/asio/ssl/impl/src.hpp>
