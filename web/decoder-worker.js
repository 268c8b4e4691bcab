// The decoding worker's side of the page: the page sends the strip's bytes
// and the type its name gives, once; the worker answers {progress} as it
// reads, then {strip} (width, height and pixels, or null when the decoders
// refused the file). The page ends the worker after that, or when it stops.
var stripviewJob = null;

function stripviewDecode(job) {
  var size = job.bytes.length;
  var bytes = _malloc(size || 1);
  var typeSize = lengthBytesUTF8(job.type) + 1;
  var type = _malloc(typeSize);
  HEAPU8.set(job.bytes, bytes);
  stringToUTF8(job.type, type, typeSize);
  var shown = _decodeStrip(bytes, size, type);
  _free(bytes);
  _free(type);
  if (!shown) {
    postMessage({strip: null});
    return;
  }
  var w = HEAP32[shown >> 2];
  var h = HEAP32[(shown >> 2) + 1];
  var strip = HEAPU8.slice(shown, shown + 8 + w * h * 4).buffer;
  _free(shown);
  postMessage({strip: strip}, [strip]);
}

function stripviewReady() {
  if (stripviewJob)
    stripviewDecode(stripviewJob);
  stripviewJob = 'ready';
}

// Compiled as the worker starts, the runtime may be up already.
if (runtimeInitialized)
  stripviewReady();
else
  Module['onRuntimeInitialized'] = stripviewReady;

onmessage = function(event) {
  if (stripviewJob === 'ready')
    stripviewDecode(event.data);
  else
    stripviewJob = event.data;
};
