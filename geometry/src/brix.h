/* brix: solid modelling over gmsh's OCC kernel, behind a flat C interface.
 *
 * All geometry lives in gmsh's one process-wide model, opened by brix_init
 * and closed by brix_release. Solids travel between calls in geometry
 * handles: stretchy arrays of int holding (dimension, tag) pairs, exactly the
 * layout of gmsh's dimension/tag lists. A handle belongs to the caller's
 * variable that holds it; functions taking a brix_geom_T* may grow, empty or
 * replace it, functions taking a handle by value only read it, and the
 * caller releases every handle with brix_geom_release.
 *
 * Every function returns 0 on success, 1 for a refused argument or a closed
 * model, otherwise gmsh's nonzero status. Failures are also reported by one
 * fixed message on stderr, except in brix_synchronize, brix_run_ui,
 * brix_conformal_mesh, brix_stl_export and brix_stl_export_split, which
 * write none. gmsh is not thread-safe: call brix from one thread at a time.
 *
 * brix opens and closes gmsh and keeps no state but whether the model is
 * open: between brix_init and brix_release a program may call gmsh's own API
 * on the same model (options such as Mesh.MeshSizeMax or General.Verbosity,
 * queries such as a volume's mass or bounding box, meshing, entities of its
 * own). The pairs in a handle
 * are gmsh's (dimension, tag) pairs and go to gmsh as they are. A pair goes
 * stale when its entity is deleted (brix_remove, a boolean with remove set)
 * or renumbered (brix_conformal_mesh, when volumes touch or overlap), and a
 * stale pair may name another entity: gmsh reuses freed tags, so a stale
 * handle can export, move or remove whatever now has its tag. Keep the
 * handles that must stay true through a conformal mesh with
 * brix_conformal_mesh_handles, and drop handles whose entities a boolean
 * removed. */
#ifndef BRIX_H
#define BRIX_H

#include <vesk/stretchy_array.h>
#include <vesk/vesk.h>

#define BRIX_API VESK_API

/* The version of libbrix this header belongs to (the build checks that it
 * matches the project's version). */
#define BRIX_VERSION_MAJOR 0
#define BRIX_VERSION_MINOR 1
#define BRIX_VERSION_PATCH 0

/* A geometry handle: item 0 of a stretchy array of (dimension, tag) pairs.
 * sa_size counts ints, two per entity. */
typedef int* brix_geom_T;

/* The empty handle: size 0, owns no memory. Initialise handle variables with it. */
static const brix_geom_T BRIX_GEOM_NULL __attribute__((unused)) = NULL;

/* Releases the memory of a handle; BRIX_GEOM_NULL is ignored. The caller's
 * variable keeps its now invalid value. Returns 0. */
static inline res_T
brix_geom_release(brix_geom_T geom)
{
  sa_release(geom);
  return 0;
}

VESK_BEGIN_DECLS

/* ---- Model lifecycle ------------------------------------------------------ */

/* Opens gmsh and its model "model" with the fixed mesh options. Makes every
 * step even after a failure and returns the first nonzero gmsh status, with
 * "Can't initialize gmsh !\n"; gmsh stays initialised then, and only
 * brix_release may follow. Refused with 1 and the same message, without
 * calling gmsh, while gmsh is initialised (after a successful or a failed
 * brix_init, until brix_release): a second initialisation would make a new
 * empty model current and every entity made so far unreachable. After
 * brix_release a new brix_init opens a fresh model. */
BRIX_API res_T brix_init(void) VESK_NOEXCEPT;

/* Closes gmsh, discarding the model and its mesh; after a failed brix_init
 * it still finalises gmsh. Returns gmsh's status; 1 when gmsh is not
 * initialised (before any brix_init, or again after a brix_release). Writes
 * "Can't release gmsh !\n" whenever it returns nonzero. */
BRIX_API res_T brix_release(void) VESK_NOEXCEPT;

/* Brings gmsh's model up to date with the OCC kernel. No message. */
BRIX_API res_T brix_synchronize(void) VESK_NOEXCEPT;

/* Hands control to gmsh's graphical interface until the user leaves it. No message. */
BRIX_API res_T brix_run_ui(void) VESK_NOEXCEPT;

/* Appends the pairs of geom2 to *geom1, which may be BRIX_GEOM_NULL and may
 * move; geom2 may be *geom1 itself. Returns 0, or 1 when geom2 is NULL
 * ("Can't concat \n") or geom1 is NULL ("Invalid data !\n"). */
BRIX_API res_T brix_concat(brix_geom_T* geom1, const brix_geom_T geom2) VESK_NOEXCEPT;

/* Makes touching and overlapping volumes share their interfaces (when the
 * model holds more than one volume, with gmsh's removal of duplicates, which
 * may renumber volumes) and meshes the model's surfaces afresh with the
 * current options: a mesh made before is cleared first, so options set
 * since (Mesh.MeshSizeMax, ...) apply. gmsh's mesher runs with its failures
 * reported instead of thrown (General.AbortOnError 1, the caller's value
 * given back on every path): a surface it cannot mesh stays without a mesh
 * and the result is 1, where gmsh 4.8 would otherwise end the process. Makes
 * every step even after a failure, except that it never meshes when the
 * option cannot be read or set; returns the first nonzero gmsh status, or 1
 * when the mesher reported an error. No message. */
BRIX_API res_T brix_conformal_mesh(void) VESK_NOEXCEPT;

/* As brix_conformal_mesh, but keeps the given handles true: handles[count]
 * points to handle variables holding volumes only. The volumes are made
 * conformal with one fragment of all of them, whose map tells what each
 * became; each handle is then rewritten in place (it may move) to the pieces
 * its volumes became, each once (two overlapping boxes a and b: a names the
 * a-only piece and the overlap, b the overlap and the b-only piece), so that
 * exporting it writes exactly the solid it named before. Handles not given
 * may go stale. Returns 1, before anything changes, when handles is NULL
 * with count > 0, an entry is NULL, or a handle holds an odd number of ints,
 * a pair that is not a volume or a volume the model does not have. The
 * handles are rewritten only once the fragment succeeded (then also when
 * the meshing fails after it). NULL handles with count 0 is
 * brix_conformal_mesh. No message. */
BRIX_API res_T brix_conformal_mesh_handles
  (brix_geom_T* const handles[], const size_t count) VESK_NOEXCEPT;

/* Copies the text of the last error gmsh reported into text[size], cut to
 * size - 1 characters and NUL-terminated (text may be NULL when size is 0),
 * and returns its full length: 0 when gmsh has reported none or the model is
 * closed. gmsh keeps that text until its next meshing starts, so it may come
 * from an earlier call than the last one; read it before and after a call to
 * tell whether that call reported it. No message. */
BRIX_API size_t brix_gmsh_last_error(char* text, const size_t size) VESK_NOEXCEPT;

/* ---- Solids ----------------------------------------------------------------
 * Each creates one volume with a tag chosen by gmsh and, on success, makes
 * *geom a new handle holding only the pair (3, tag). The array *geom referred
 * to before is neither released nor changed: whoever kept a copy of that
 * pointer releases it. On failure *geom is untouched. Returns 0; 1 with
 * "Invalid data !\n" for a null pointer (geom included) or a number gmsh
 * cannot mesh (see "Numbers" below); otherwise gmsh's status with the
 * solid's message, also when the model is not open (result 1). Zero and
 * negative sizes reach gmsh as they are: gmsh decides.
 *
 * Numbers: coordinates, extents, radii, axis components and translations
 * must lie within [-1e5, 1e5], and an extent, radius or cylinder height that
 * is not 0 must be at least 1e-5 in magnitude; a cylinder's height (the
 * length of its axis) is bounded by 1e5 as well, not only each component (an
 * axis (1e5, 1e5, 1e5) is refused); angles must be finite. Beyond these
 * bounds gmsh aborts the process, never finishes meshing or makes an empty
 * mesh. What the bounds cannot guard: extreme ratios within them (a box 1e5
 * long and 1e-5 thick, a tiny feature far from the origin) and
 * transformations that add up to carry a solid beyond them.
 *
 * Shapes gmsh's mesher cannot mesh within the bounds (a cylinder opened over
 * 1e-9 radians, one of radius 1e-3 opened over 0.1, a box fused with a
 * sphere centred on its corner) make brix_conformal_mesh return 1 instead of
 * ending the process, so no smallest opening angle is refused. What a thin
 * long cylinder costs: its circles get 36 segments whatever their radius and
 * its side is meshed at that size along its whole height, so the mesh grows
 * with height / radius: radius 1e-3 and height 1 make 481,394 facets (54 s
 * and 527 MB on an idle machine; 388 s and 454 MB on a busy 2-core one);
 * radius 1e-5 and height 1 was still meshing after 200 s at 700 MB.
 *
 * Mesh sizes (brix's fixed options: from curvature only, nothing from points
 * or extended from the boundary): every curve gets 36 segments per turn of
 * its own curvature (a circle 36, whatever its radius), and a curved face
 * gets triangles about 2 pi R / 36 long from its own radius of curvature R,
 * however small the piece it bounds. A piece thinner than that across a
 * curved face is cut short by the chords: the volume of a sphere of radius
 * 0.2 comes out 1.1% short, a cap 0.006 high of it 10.3% short, one 0.003
 * high 21.4% short; with Mesh.MeshSizeMax 0.005 the 0.006 cap is 0.52% short.
 * Flat faces get triangles as long as their edges allow (set Mesh.MeshSizeMax
 * for well-shaped ones). */

/* A box with corner xyz[3] and extents dxdydz[3] along x, y and z.
 * Message: "Can't create box !\n". */
BRIX_API res_T brix_addbox
  (const double* xyz, const double* dxdydz, brix_geom_T* geom) VESK_NOEXCEPT;

/* A cylinder whose first circular face is centred on xyz[3], along axis[3]
 * (its length is the height), of radius rad, opened over angle radians.
 * Message: "Can't create cylinder !\n". */
BRIX_API res_T brix_addcylinder
  (const double* xyz, const double* axis, const double rad, const double angle,
   brix_geom_T* geom) VESK_NOEXCEPT;

/* A full sphere of centre xyz[3] and radius rad.
 * Message: "Can't create sphere !\n". */
BRIX_API res_T brix_addsphere
  (const double* xyz, const double rad, brix_geom_T* geom) VESK_NOEXCEPT;

/* ---- More solids -------------------------------------------------------------
 * As the solids above: *geom becomes a new handle holding only (3, tag) on
 * success and is untouched on failure, the same bounds hold for their
 * numbers, and on a gmsh failure nothing they made stays in the model.
 * Besides, each refuses with 1 and "Invalid data !\n", before calling gmsh,
 * the shapes on which gmsh 4.8 aborts, never finishes meshing or makes a
 * solid of no volume; these are named below. A direction (an axis, a
 * normal) must be at least 1e-5 long. */

/* A frustum of a cone: base centre xyz[3], axis[3] (its length is the
 * height), radius r1 at the base and r2 at the top. Neither radius may be
 * 0: at a cone's apex gmsh's curvature-driven mesh sizes never stop
 * shrinking and meshing never finishes; for a pointed cone give the top a
 * radius of 1e-5 or more. Equal or negative radii reach gmsh, which
 * refuses them. Message: "Can't create cone !\n". */
BRIX_API res_T brix_addcone
  (const double* xyz, const double* axis, const double r1, const double r2,
   brix_geom_T* geom) VESK_NOEXCEPT;

/* A torus centred on xyz[3] about axis[3] (only its direction counts), the
 * centre circle of radius r1 and the tube of radius r2. r1 - r2 must be at
 * least 1e-5: a tube that reaches the axis crosses itself and gmsh never
 * finishes meshing it. As with the other solids, ratios within the bounds
 * are not guarded: measured with r1 = 1, a hole (r1 - r2) of 1e-3 meshes
 * into 68,000 triangles and one of 2e-5 does not finish in 20 s. Made
 * about the z axis and turned onto axis (two gmsh calls).
 * Message: "Can't create torus !\n". */
BRIX_API res_T brix_addtorus
  (const double* xyz, const double* axis, const double r1, const double r2,
   brix_geom_T* geom) VESK_NOEXCEPT;

/* A right-angled wedge as gmsh defines it: the right angle at xyz[3],
 * extents dxdydz[3] along x, y and z: its face at y = xyz[1] is dx by dz,
 * its face at y + dy is ltx by dz, both starting at x = xyz[0] (ltx 0: a
 * triangular prism; ltx = dx: a box); its volume is dy dz (dx + ltx) / 2.
 * Message: "Can't create wedge !\n". */
BRIX_API res_T brix_addwedge
  (const double* xyz, const double* dxdydz, const double ltx,
   brix_geom_T* geom) VESK_NOEXCEPT;

/* Polygons. points holds count corners (x y z each, count at least 3) of a
 * closed polygon, in order; do not repeat the first corner at the end.
 * Refused: an edge shorter than 1e-5 (a repeated corner), an area below
 * 1e-10 (collinear corners), edges that cross or touch other than
 * neighbours at their shared corner (gmsh aborts meshing such a face).
 * Corners off one plane reach gmsh, which refuses them. The polygon's face
 * becomes a face of the solid; on failure the points, lines and face made
 * are removed again. */

/* The polygon swept along extrusion[3] into a prism. Refused: an extrusion
 * whose height across the polygon's plane is below 1e-5 (it sweeps no
 * volume). Message: "Can't create prism !\n". */
BRIX_API res_T brix_addprism
  (const double* points, const size_t count, const double* extrusion,
   brix_geom_T* geom) VESK_NOEXCEPT;

/* The polygon revolved by angle radians (2 pi: a full solid of revolution;
 * negative: the other way) about the axis through xyz[3] along axis[3].
 * Refused: angle 0 or beyond a full turn (gmsh silently wraps it); an axis
 * outside the polygon's plane (within 1e-7 along the polygon's reach); a
 * polygon on both sides of the axis; a corner nearer the axis than 1e-5
 * without lying on it (within 1e-7); an edge leaving the axis other than
 * square to it (a cone's apex, which gmsh cannot mesh). An edge along the
 * axis is fine. Ratios are not guarded: a unit square's corner 1e-5 from
 * the axis sweeps a face 1e5 times longer than its radius, which meshing
 * does not finish in 20 s. Message: "Can't create revolution !\n". */
BRIX_API res_T brix_addrevolution
  (const double* points, const size_t count, const double* xyz,
   const double* axis, const double angle, brix_geom_T* geom) VESK_NOEXCEPT;

/* ---- Booleans, boundary and removal ----------------------------------------
 * Input handles reach gmsh as they are (an empty one as an empty list) and
 * are never changed or released, also when remove is set. Results are
 * appended to *out (which may be BRIX_GEOM_NULL and may move) as gmsh's
 * (dimension, tag) pairs in gmsh's order; new entities get tags chosen by
 * gmsh. The boundary queries read gmsh's synchronised model: call
 * brix_synchronize after creating or changing geometry. On failure *out is
 * left exactly as it was. Returns 0; 1 with "Invalid data !\n" when out is
 * null; otherwise gmsh's status with the operation's message, also when the
 * model is not open (result 1). */

/* Deletes the entities of geom from the model, not their boundaries.
 * Message: "Can't remove geometry !\n". */
BRIX_API res_T brix_remove(brix_geom_T geom) VESK_NOEXCEPT;

/* Fuses object geom1 with tool geom2; when remove is nonzero both inputs'
 * entities are deleted from the model. Message: "Fuse not possible !\n". */
BRIX_API res_T brix_fuse
  (const brix_geom_T geom1, const brix_geom_T geom2, brix_geom_T* out,
   const int remove) VESK_NOEXCEPT;

/* Cuts tool geom2 out of object geom1, as brix_fuse, except that on success
 * *out is emptied in place (same block and capacity) before the result is
 * appended. Message: "Cut not possible !\n". */
BRIX_API res_T brix_cut
  (const brix_geom_T geom1, const brix_geom_T geom2, brix_geom_T* out,
   const int remove) VESK_NOEXCEPT;

/* Intersects geom1 with geom2 (inputs deleted when remove is nonzero), then
 * intersects the boundary of geom1 with the boundary of geom2 and appends
 * that second result only: for two volumes, surfaces. Both intersections
 * stay in the model. With remove nonzero it always fails: the inputs are gone
 * before their boundaries are asked for. Message: "Intersection not possible !\n". */
BRIX_API res_T brix_intersect
  (const brix_geom_T geom1, const brix_geom_T geom2, brix_geom_T* out,
   const int remove) VESK_NOEXCEPT;

/* Fragments geom1 with geom2: all pieces, with shared interfaces, as
 * brix_fuse. Message: "Fragment not possible !\n". */
BRIX_API res_T brix_fragment
  (const brix_geom_T geom1, const brix_geom_T geom2, brix_geom_T* out,
   const int remove) VESK_NOEXCEPT;

/* Appends the entities bounding geom1 as a whole (shared ones cancel out),
 * unoriented, one dimension down. Message: "Get boundary not possible !\n". */
BRIX_API res_T brix_boundary(const brix_geom_T geom1, brix_geom_T* out) VESK_NOEXCEPT;

/* ---- Rigid transformations ---------------------------------------------------
 * Move every entity of geom in the model; the entities keep their tags and
 * geom is not touched. The change reaches meshing and boundary queries at
 * the next synchronisation. Returns 0; 1 with "Invalid data !\n" when geom
 * is empty (BRIX_GEOM_NULL), a vector is null or a number is out of the
 * bounds of the solids (points, axes and translations within [-1e5, 1e5],
 * finite angles); otherwise gmsh's status with the operation's message, also
 * when the model is not open (result 1). */

/* Translates geom by dxdydz[3]. Message: "Translation not possible !\n". */
BRIX_API res_T brix_translate(brix_geom_T geom, const double* dxdydz) VESK_NOEXCEPT;

/* Rotates geom by angle radians around the axis through pt[3] along
 * axis[3]. Message: "Rotation not possible !\n". */
BRIX_API res_T brix_rotate
  (brix_geom_T geom, const double* pt, const double* axis, const double angle) VESK_NOEXCEPT;

/* ---- Volume intersection and copies -----------------------------------------
 * As the booleans above: inputs reach gmsh as they are and are never
 * changed; the result pairs are appended to *out (which may be
 * BRIX_GEOM_NULL and may move); on failure *out is left exactly as it was.
 * Returns 0; 1 with "Invalid data !\n" when out is null; otherwise gmsh's
 * status with the operation's message, also when the model is not open
 * (result 1). Neither synchronises. */

/* The volume common to object geom1 and tool geom2 (what brix_intersect
 * does not give: it hands back where the boundaries meet); no pairs when
 * they do not overlap. When remove is nonzero both inputs' entities are
 * deleted from the model. Message: "Common not possible !\n". */
BRIX_API res_T brix_common
  (const brix_geom_T geom1, const brix_geom_T geom2, brix_geom_T* out,
   const int remove) VESK_NOEXCEPT;

/* New entities copying those of geom, with their boundaries, at the same
 * place; their pairs are appended to *out in geom's order. Move the copies
 * with brix_translate, brix_rotate, brix_mirror or brix_scale; the
 * originals stay where they are. Message: "Copy not possible !\n". */
BRIX_API res_T brix_copy(const brix_geom_T geom, brix_geom_T* out) VESK_NOEXCEPT;

/* ---- Mirror and scale ----------------------------------------------------------
 * As the rigid transformations: every entity of geom changes in the model,
 * keeps its tag, and geom is not touched; the change reaches meshing and
 * boundary queries at the next synchronisation. A solid turned inside out
 * by a reflection is still exported facing out. gmsh 4.8 turns curved
 * faces into B-splines as it mirrors or scales them: the shape stays exact
 * (its mesh encloses the right volume), but OCC then measures it only
 * approximately (see Measures). Returns 0; 1 with
 * "Invalid data !\n" when geom is empty, a pointer is null or a number is
 * out of the bounds of the solids; otherwise gmsh's status with the
 * operation's message, also when the model is not open (result 1). */

/* Reflects geom across the plane through point[3] with the normal normal[3]
 * (any length from 1e-5: a zero normal is refused, gmsh would ignore it).
 * Message: "Mirror not possible !\n". */
BRIX_API res_T brix_mirror
  (brix_geom_T geom, const double* point, const double* normal) VESK_NOEXCEPT;

/* Scales geom about the point xyz[3] by factors[3] along x, y and z; a
 * negative factor also mirrors. A factor must be non-zero (0 would flatten
 * the solids to nothing, and gmsh reports success) and, as a size, within
 * 1e-5 and 1e5 in magnitude. Message: "Scale not possible !\n". */
BRIX_API res_T brix_scale
  (brix_geom_T geom, const double* xyz, const double* factors) VESK_NOEXCEPT;

/* ---- Measures ----------------------------------------------------------------
 * Read from the OCC kernel's own model: no mesh needed, and no
 * synchronisation (none is made; geometry just created or
 * changed is measured as it now is). OCC integrates exactly over planar
 * faces and the solids' own curved faces, but only approximately over
 * curved faces that brix_mirror or brix_scale has turned into B-splines
 * (measured: a mirrored or scaled cone 0.8% over, a sphere 0.04% under).
 * An entity listed twice in geom is
 * counted once. The result is written only on success. Returns 0; 1 with
 * "Invalid data !\n" when a pointer is null or geom is empty, holds an odd
 * number of ints or pairs the function does not take; otherwise gmsh's
 * status with the function's message (an entity the model does not have),
 * also when the model is not open (result 1). */

/* *measure receives the total volume of geom's volumes, or the total area
 * of its surfaces: geom holds pairs of one dimension, 2 or 3. Overlapping
 * volumes are each counted whole. Message: "Measure not possible !\n". */
BRIX_API res_T brix_measure(const brix_geom_T geom, double* measure) VESK_NOEXCEPT;

/* box[6] receives the smallest x, y, z, then the largest x, y, z over the
 * entities of geom, of any dimension: OCC's boxes, which enclose each
 * entity, padded by its tolerance (1e-7), and around some curved faces
 * (a torus's) wider than the tightest box.
 * Message: "Bounding box not possible !\n". */
BRIX_API res_T brix_bounding_box(const brix_geom_T geom, double* box) VESK_NOEXCEPT;

/* xyz[3] receives the centre of mass of geom's volumes (or surfaces: one
 * dimension, 2 or 3), each weighted by its volume (area), of uniform
 * density. Entities that measure 0 in total have none: result 1.
 * Message: "Center of mass not possible !\n". */
BRIX_API res_T brix_center_of_mass(const brix_geom_T geom, double* xyz) VESK_NOEXCEPT;

/* ---- Import ----------------------------------------------------------------------
 * Reads the volumes of the CAD file at path into the model, by the file's
 * extension in any case: .step or .stp, .iges or .igs, .brep. Their pairs
 * (new tags chosen by gmsh, with their boundaries in the model) are
 * appended to *out, which may be BRIX_GEOM_NULL and may move. Lengths are
 * taken as the file gives them to OCC (STEP: in millimetres). Does not
 * synchronise. Returns 0; 1 with "Invalid data !\n" when path or out is
 * null; 1 with "Can't import file !\n", before gmsh is called, for
 * another extension, a closed model, or a path that is not a regular,
 * readable, non-empty file; 1 with the same message when the file holds no
 * volume (what gmsh read of it, surfaces say, is removed again); otherwise
 * gmsh's status with that message (a file it cannot parse). On failure
 * *out is left exactly as it was. */
BRIX_API res_T brix_import(const char* path, brix_geom_T* out) VESK_NOEXCEPT;

/* ---- STL export ----------------------------------------------------------------
 * Write the existing surface mesh of geom as STL files. Mesh first
 * (brix_conformal_mesh, or gmsh's own meshing calls): an export never meshes.
 * geom holds either surfaces only (every pair of dimension 2), written as
 * they are meshed, or volumes only (every pair of dimension 3), whose
 * boundary as a whole is written (faces shared by two of them cancel out),
 * every facet facing out of the one volume it bounds.
 *
 * The export writes each file itself from the mesh it reads and only reads
 * gmsh's model: entities, mesh, element and node tags (those gmsh hands out
 * next included) and physical groups stay exactly as they were. A file
 * holds one STL solid named after the file ("bracket" in out/bracket.stl,
 * "bracket_3" in out/bracket_3.stl) made of the surfaces' 3-node triangles
 * and 4-node quadrangles, each quadrangle as two facets (corners 0 1 2 and
 * 0 2 3), in gmsh's own STL format: ASCII, or binary when gmsh's option
 * "Mesh.Binary" is set; corners multiplied by "Mesh.ScalingFactor".
 *
 * Orientation: each exported volume is oriented on its own boundary from
 * the mesh's topology, never guessed: facets meeting on a mesh edge run it
 * in opposite directions across each connected shell; the shell enclosing
 * the largest volume faces out, every other shell bounds a cavity and faces
 * into it. Volumes that overlap without sharing faces are each oriented on
 * their own.
 *
 * Refused with 1 before any file is created or touched (an existing file
 * of the name stays as it was, and a split export writes none of its files):
 * - the model is closed, or prefix is NULL, empty or ends in '/' (it would
 *   name no file of its own: "_0.stl", "out/.stl");
 * - geom is empty, holds an odd number of ints, mixes dimensions or names
 *   entities of a dimension other than 2 or 3;
 * - geom names an entity the model does not have (never made, removed since,
 *   or renumbered by brix_conformal_mesh);
 * - there is nothing to write: the volumes' faces all cancel out (a volume
 *   listed twice);
 * - a surface read has no element, or a 2-D element other than 3-node
 *   triangles and 4-node quadrangles (second order, say);
 * - a volume's orientation cannot be decided: a mesh edge of one of its
 *   shells is not used by exactly two of the shell's facets, two facets of
 *   one surface run a shared edge the same way, a shell encloses no
 *   volume, or two shells touch at a node without sharing an edge (a cavity
 *   touching the outer shell looks like a second lump);
 * - the memory the export needs is refused.
 * A file is written under a temporary name beside its own and renamed once
 * whole: when it cannot be made or written (a missing folder, a full disk)
 * the export returns 1 and leaves no partial file. No message is written.
 * Returns 0, 1 as above, otherwise gmsh's status of the failing read. */

/* Writes every surface of geom into the one file "<prefix>.stl", in
 * increasing tag order as gmsh writes the surfaces of a group. */
BRIX_API res_T brix_stl_export(const brix_geom_T geom, const char* prefix) VESK_NOEXCEPT;

/* Writes each surface of geom into a file of its own, "<prefix>_<i>.stl",
 * i counting the surfaces from 0 in order (the pairs of geom, or the
 * volumes' combined boundary as gmsh lists it). Everything is decided before
 * the first file; a file that cannot be written stops the export and leaves
 * the files already written. */
BRIX_API res_T brix_stl_export_split(const brix_geom_T geom, const char* prefix) VESK_NOEXCEPT;

VESK_END_DECLS

#endif /* BRIX_H */
