// The jswexanlu module: the native module built by `make build`.
'use strict';
const path = require('path');

module.exports = require(path.join(__dirname, 'build', 'jswexanlu.node'));
