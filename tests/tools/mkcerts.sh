#!/bin/sh
# Makes a test certificate authority and server certificates in folder $1:
#   ca.pem            the authority (trust it to accept the others)
#   good.pem/.key     localhost and 127.0.0.1, signed by the authority
#   wronghost.pem/.key  other.test only, signed by the authority
#   expired.pem/.key  localhost and 127.0.0.1, signed by the authority, expired in 2021
#   self.pem/.key     localhost and 127.0.0.1, self-signed
set -e
d=$1
mkdir -p "$d"
cd "$d"
q() { "$@" >/dev/null 2>&1; }
q openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem -days 30 \
  -subj "/CN=Nautiva Test CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign"
leaf() {  # name san
  q openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$1"
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$2" > "$1.ext"
}
leaf good "DNS:localhost,IP:127.0.0.1"
q openssl x509 -req -in good.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -extfile good.ext -out good.pem
leaf wronghost "DNS:other.test"
q openssl x509 -req -in wronghost.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -extfile wronghost.ext -out wronghost.pem
# An expired certificate needs explicit dates, which only the ca command takes.
leaf expired "DNS:localhost,IP:127.0.0.1"
mkdir -p cadb
: > cadb/index.txt
echo 1000 > cadb/serial
cat > ca.cnf <<CNF
[ca]
default_ca = test
[test]
dir = cadb
database = cadb/index.txt
serial = cadb/serial
new_certs_dir = cadb
certificate = ca.pem
private_key = ca.key
default_md = sha256
policy = any
copy_extensions = none
unique_subject = no
[any]
commonName = supplied
CNF
q openssl ca -batch -config ca.cnf -startdate 20200101000000Z -enddate 20210101000000Z \
  -extfile expired.ext -in expired.csr -out expired.pem -notext
q openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout self.key -out self.pem -days 30 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1"
test -s good.pem && test -s wronghost.pem && test -s expired.pem && test -s self.pem
